// The interpreter loop: dispatch of compiled instructions on the operand
// stack, statement boundaries (stepping, interrupts, timers, floating-point
// checks), calls of built-in and compiled routines, and error recovery by
// unwinding frames to the CATCH, ON_ERROR or EXECUTE handler in charge.
#include "compiler/frame_fast.h"
#include "compiler/frame_planned.h"
#include "compiler/interp_int.h"
#include "compiler/interp_decoded.h"
#include "compiler/method_cache.h"
#include "compiler/tag_fetch.h"
#include "kwo/widgets.h"
#include "objects/heap_fast.h"
#include "runtime/depth_guard.h"
#include "runtime/msg_int.h"
#include "values/structref_quick.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

KWO_VARIABLE **KWO_InterpSP = nullptr;
KWO_UINT KWO_InterpCheckFPE = 0;
volatile KWO_UINT KWO_InterpRunState = 0;
UCHAR KWO_InterpBreakpointFlag = 0;
int32_t KWO_InterpStepCount = 0;
int32_t KWO_InterpFunctionCall = 0;
UCHAR *KWO_InterpCallPosition = nullptr;
UCHAR KWO_InterpRefDepth = 0;
uint32_t KWO_InterpDisabledFeatures = 0;
int32_t KWO_InterpExitStatus = 0;

namespace {

KWO_SYSFUN_DEF2 *g_current_sysrtn = nullptr;
std::string g_method_name;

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

// Constant cells live inside the (unaligned) instruction stream; operands
// are handed on as aligned copies, refreshed when the code at that address
// changed (a routine compiled again). The copies are owned by a map (their
// addresses stay fixed while they are on the stack); a small direct-mapped
// table in front of it finds the copy of a recently pushed constant.
__attribute__((noinline)) KWO_VARIABLE *const_cell_slow(UCHAR *cell) {
  static std::unordered_map<const UCHAR *, std::unique_ptr<KWO_VARIABLE>> cache;
  auto &slot = cache[cell];
  if (!slot) slot.reset(new KWO_VARIABLE);
  std::memcpy(slot.get(), cell, sizeof(KWO_VARIABLE));
  return slot.get();
}

struct ConstFront {
  const UCHAR *key;
  KWO_VARIABLE *copy;
};
ConstFront g_const_front[1024];

inline KWO_VARIABLE *const_cell(UCHAR *cell) {
  if ((reinterpret_cast<uintptr_t>(cell) & 7) == 0) return reinterpret_cast<KWO_VARIABLE *>(cell);
  ConstFront &fe = g_const_front[(reinterpret_cast<uintptr_t>(cell) >> 3) & 1023];
  if (fe.key == cell) {
    if (std::memcmp(fe.copy, cell, sizeof(KWO_VARIABLE)) != 0) std::memcpy(fe.copy, cell, sizeof(KWO_VARIABLE));
    return fe.copy;
  }
  KWO_VARIABLE *copy = const_cell_slow(cell);
  fe = {cell, copy};
  return copy;
}

void set_sysrtn(KWO_SYSFUN_DEF2 *r) {
  g_current_sysrtn = r;
  if (KWO_FrameCurrent) KWO_FrameCurrent->sysrtn = r;
}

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
UCHAR *stop(Act &a, UCHAR *boundary) {
  KWO_FrameCurrent->statement = boundary;
  return stop_at(a, boundary);
}

}  // namespace

namespace {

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

// A KILL_NOTIFY routine that failed left widget records behind; they are
// freed once the main program is current again.
__attribute__((noinline, cold)) void free_destroyed_widgets(Act &a) {
  KWO_InterpSP = a.sp;
  KWO_WidgetFreeDestroyed();
}

// Statement boundary; answers true when execution must stop.
bool boundary(Act &a, UCHAR *ins, int len) {
  run_fired_timers(a);
  ins[1] |= 0x1;
  a.pc = ins + len;
  KWO_FRAME *f = KWO_FrameCurrent;
  if (__builtin_expect(KWO_WidgetKillNotifyRunning != 0, 0) && f == KWO_FrameMain) free_destroyed_widgets(a);
  uint32_t word = ((uint32_t)KWO_InterpCheckFPE << 16) | KWO_InterpRunState;
  if (word) {
    if (KWO_InterpCheckFPE) {
      KWO_InterpSP = a.sp;
      KWO_ExceptCheckFPE(1, 1, 1, 0xFFFF);
    }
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

// Frees the temporaries among n arguments, except keep.
void free_args(KWO_VARIABLE **args, int n, KWO_VARIABLE *keep) {
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = args[i];
    if (v && v != keep && (v->flags & VAR_TEMPORARY)) {
      // The same temporary may appear twice (never freed twice).
      bool seen = false;
      for (int j = 0; j < i; j++) seen |= args[j] == v;
      if (!seen) KWO_Deltmp(v);
    }
  }
}

int positional_count(const char *argk, int argc) {
  if (!argk) return argc;
  int n = 0;
  const char *k = argk;
  for (int i = 0; i < argc && !*k; i++, k++) n++;
  return n;
}

// Calls a built-in routine with the argc entries on top of the operand stack
// at sp (both forms of the code take this step); false when the routine
// unwound the frames (EXIT): sp is then the current frame's base.
bool sysrtn_call(KWO_VARIABLE **&sp, KWO_SYSFUN_DEF2 *sr, int argc, char *argk, bool is_function, UCHAR *next) {
  if (sr->flags & KWO_SYSFUN_DEF_F_NOTDONE) sr = KWO_SysRtnResolveStub(sr, is_function ? 1 : 0);
  if (argk && !(sr->flags & KWO_SYSFUN_DEF_F_KEYWORDS)) {
    // An undefined _EXTRA passes no keywords: its entries leave the stack.
    int n = argc;
    if (!kwo_argk_drop_undefined_extra(sp - argc + 1, &n, &argk, [](KWO_VARIABLE *v) {
          if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
        }))
      KWO_Message(KWO_M_KEYWORD_ILLEGAL, MSG_LONGJMP);
    sp -= argc - n;
    argc = n;
  }
  int npos = positional_count(argk, argc);
  if (npos < sr->arg_min || npos > sr->arg_max)
    KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, sr->name);
  KWO_IDENT *pid = nullptr;
  if (sr->flags & KWO_SYSFUN_DEF_F_PROFILED) {
    pid = KWO_IdentHash(sr->name, 0, 0, MSG_LONGJMP, nullptr);
    KWO_ProfilerRecordCall(pid, 1, 1);
  }
  KWO_InterpCallPosition = next;
  set_sysrtn(sr);
  KWO_InterpSP = sp;
  KWO_VARIABLE **args = sp - argc + 1;
  KWO_VARIABLE *res = nullptr;
  KWO_FRAME *before = KWO_FrameCurrent;
  if (is_function) {
    res = reinterpret_cast<KWO_SYSRTN_FUN>(sr->funct_addr)(argc, args, argk);
  } else {
    reinterpret_cast<KWO_SYSRTN_PRO>(sr->funct_addr)(argc, args, argk);
  }
  if (KWO_FrameCurrent != before) {
    // The routine unwound the frames (EXIT): the arguments went with them.
    sp = KWO_FrameCurrent->sp_base;
    set_sysrtn(nullptr);
    return false;
  }
  free_args(args, argc, res);
  sp -= argc;
  if (is_function) *++sp = res ? res : KWO_GettmpInt(0);
  KWO_FRAME *f = KWO_FrameCurrent;
  if (f->kw_cleanup) {
    KWO_KWCleanupAll();
    KWO_Message(KWO_M_KEYWORD_BADCLEANUP, MSG_RET, sr->name);
  }
  if (pid) KWO_ProfilerRecordCall(pid, 1, 0);
  set_sysrtn(nullptr);
  return true;
}

void call_sysrtn(Act &a, KWO_SYSFUN_DEF2 *sr, int argc, char *argk, bool is_function, UCHAR *next) {
  if (!sysrtn_call(a.sp, sr, argc, argk, is_function, next)) a.unwound = true;
}

// Looks a routine up by name among built-in and compiled routines.
void lookup_routine(const char *name, bool is_function, KWO_SYSFUN_DEF2 **sys, PROBLK **user) {
  *sys = nullptr;
  *user = nullptr;
  KWO_IDENT *id = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  *sys = static_cast<KWO_SYSFUN_DEF2 *>(
      KWO_RBtreeSearch_ID(is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures, id));
  if (*sys) return;
  KWO_RBTREE *tree = is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
  *user = KWO_RoutineFindOrCreate(id, tree);
}

// The object reference of a method call while it is set up and running: a
// counted reference to the receiver's object (the receiver's place on the
// stack is taken by `cell`), or a temporary object of a class made for a
// call on a plain value or a class name, deleted once the method is found.
struct HeldRef {
  KWO_VARIABLE cell{};
  KWO_HVID counted = 0;
  KWO_HVID temp_obj = 0;
  HeldRef() { set(0); }
  HeldRef(const HeldRef &) = delete;
  HeldRef &operator=(const HeldRef &) = delete;
  ~HeldRef() {
    try {
      release();
      drop_temp();
    } catch (...) {
      // an error while an error unwinds: the first one is reported
    }
  }
  void set(KWO_HVID id) {
    cell.type = TYP_OBJREF;
    cell.flags = VAR_CONSTANT;
    cell.flags2 = 0;
    cell.value.hvid = id;
  }
  void hold(KWO_HVID id) {
    set(id);
    counted = id;
    KWO_HeapIncrRefCount(&counted, 1);
  }
  void release() {
    if (!counted) return;
    KWO_HVID id = counted;
    counted = 0;
    KWO_HeapDecrRefCount(&id, 1);
  }
  void drop_temp() {
    if (!temp_obj) return;
    KWO_HVID id = temp_obj;
    temp_obj = 0;
    set(0);
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
  }
  // A temporary object of class cls; false when the class cannot be defined.
  bool make_temp(const std::string &cls) {
    if (cls.empty() || !KWO_StructDefEnsure(cls.c_str())) return false;
    KWO_VARIABLE *name = KWO_StrToSTRING(cls.c_str());
    KWO_HEAPVAR *hv;
    try {
      hv = KWO_ObjNewCreateBaseVar(name);
    } catch (kwo::LongJump &) {
      KWO_Deltmp(name);
      throw;
    }
    KWO_Deltmp(name);
    if (!hv) return false;
    hv->flags |= KWO_HV_STATIC_CALL;
    temp_obj = hv->id;
    set(hv->id);
    return true;
  }
};

// A receiver that names a class: an undefined variable (not a constant or a
// temporary) stands for the class of its name.
bool class_receiver(KWO_VARIABLE *recv, std::string *cls) {
  if (!recv || recv->type != TYP_UNDEFINED || (recv->flags & (VAR_CONSTANT | VAR_TEMPORARY | VAR_NULL))) return false;
  const char *n = KWO_VarName(recv);
  if (!n || !*n || *n == '<') return false;
  *cls = n;
  return true;
}

// An object reference that is a scalar or a one-element array.
bool object_receiver(KWO_VARIABLE *v) {
  return v->type == TYP_OBJREF && (!(v->flags & VAR_NOT_SCALAR) || v->value.arr->n_elts == 1);
}

KWO_HVID first_hvid(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_NOT_SCALAR)) return v->value.hvid;
  return v->value.arr->n_elts ? *reinterpret_cast<KWO_HVID *>(v->value.arr->data) : 0;
}

bool live_object(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF || !object_receiver(v)) return false;
  KWO_HVID id = first_hvid(v);
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT);
}

// Whether a frame of the chain runs INIT or CLEANUP.
bool in_lifecycle_method() {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f->routine && (f->routine->flags & PROBLK_F_LIFECYCLE)) return true;
  return false;
}

// The method part of a method name (after "::" when qualified).
const char *method_part(const char *name) {
  const char *sep = std::strstr(name, "::");
  return sep ? sep + 2 : name;
}

// Whether the instance structure of heap record hv has the tag id.
inline bool instance_has_tag(const KWO_HEAPVAR *hv, const KWO_IDENT *id) {
  if (!(hv->value.flags & VAR_STRUCT) || !hv->value.value.s.sdef) return false;
  const KWO_STRUCTDEF *sd = hv->value.value.s.sdef;
  for (int i = 0; i < sd->ntags; i++)
    if (sd->tags[i].id == id) return true;
  return false;
}

// Whether the instance structure of an object has the tag id.
bool object_has_tag(KWO_VARIABLE *recv, KWO_IDENT *id) {
  KWO_HVID hid = first_hvid(recv);
  KWO_HEAPVAR *hv = hid ? KWO_HeapVarHashFind(hid) : nullptr;
  return hv && instance_has_tag(hv, id);
}

// The routine named "KWO_<TYPE>::<METHOD>" for a plain value: a built-in
// routine of the call's kind, then a compiled one.
// The identifier of "KWO_<TYPE>::<METHOD>", or null while there is none.
// Identifiers are never removed, so a found one is kept for the next call.
KWO_IDENT *value_method_ident(int type, KWO_IDENT *id) {
  static std::unordered_map<KWO_IDENT *, std::array<KWO_IDENT *, KWO_NUM_TYPES>> known;
  unsigned t = (unsigned)type < KWO_NUM_TYPES ? (unsigned)type : 0;
  auto it = known.find(id);
  if (it != known.end() && it->second[t]) return it->second[t];
  char name[1001];
  std::snprintf(name, sizeof name, "%s::%s", KWO_ValueClassName(type), id->name);
  KWO_IDENT *nid = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  if (nid) known[id][t] = nid;
  return nid;
}

void *value_method_direct(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function, bool *builtin) {
  KWO_IDENT *nid = value_method_ident(recv->type, id);
  if (!nid) return nullptr;
  if (KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(is_function ? 1 : 0, nid)) {
    *builtin = true;
    return sys;
  }
  auto *r = static_cast<PROBLK *>(
      KWO_RBtreeSearch_ID(is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, nid));
  if (r && r->code) {
    *builtin = false;
    return r;
  }
  return nullptr;
}

// A method call with the receiver at the bottom of the argc arguments on top
// of the stack. dynamic: made through CALL_METHOD (no tag references, no
// direct value-method names, object receivers must be scalars).
void call_method(Act &a, KWO_IDENT *id, bool explicit_class, uint32_t flags, int argc, char *argk, bool is_function,
                 UCHAR *next, bool dynamic, HeldRef &held) {
  KWO_VARIABLE **base = a.sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  // The commonest call: a variable holding one object whose class's compiled
  // method is in the lookup cache (outside methods, where a function call
  // cannot stand for a tag reference). Nothing runs before the new frame
  // takes a reference of its own to SELF, so none is held here.
  if (!dynamic && !explicit_class && !held.temp_obj && !(flags & KWO_CALL_LIFECYCLE) && recv->type == TYP_OBJREF &&
      !(recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY))) {
    PROBLK *caller = KWO_FrameCurrent->routine;
    if (!is_function || !caller || !(caller->flags & PROBLK_F_METHOD)) {
      int kflags = 0;
      auto *r = static_cast<PROBLK *>(kwo_method_cached(recv, id, is_function ? 1 : 0, &kflags));
      if (r && !(kflags & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) && r->code) {
        held.set(recv->value.hvid);
        base[0] = &held.cell;
        set_sysrtn(nullptr);
        UCHAR *npc = next;
        a.sp = KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
        a.pc = npc;
        return;
      }
    }
  }
  PROBLK *cur = KWO_FrameCurrent->routine;
  bool strictarr = cur && (cur->flags & PROBLK_F_STRICTARR);
  bool is_obj = object_receiver(recv);

  // v.name(args) of a structure, or of an object's own tag inside a method,
  // is the subscripted tag reference v.name[args].
  if (!dynamic && is_function && !explicit_class && !argk && argc - 1 <= 8 && !strictarr) {
    bool tagref = false;
    if (recv->flags & VAR_STRUCT) {
      tagref = true;
    } else if (is_obj && held.temp_obj == 0 && cur && (cur->flags & PROBLK_F_METHOD) && object_has_tag(recv, id)) {
      tagref = (flags & KWO_CALL_DOT) || !KWO_InterpCallMethod(recv, id, 0, 1, nullptr, 0);
    }
    if (tagref) {
      int werr = (recv->flags & (VAR_CONSTANT | VAR_TEMPORARY)) ? KWO_M_WRITE_TO_TEMP : 0;
      int nsubs = argc - 1;
      KWO_StructRefBegin(recv, 0, 0, nullptr, nullptr, nullptr, werr);
      KWO_StructRefTag(id, nsubs, 0, nsubs ? base + 1 : nullptr, nullptr);
      KWO_VARIABLE *r = KWO_StructRefFetch(1, 1);
      for (int i = 1; i < argc; i++) kwo_op::free_if_temp(base[i]);
      a.sp = base;
      a.sp[0] = r;
      a.pc = next;
      return;
    }
  }

  void *routine = nullptr;
  bool builtin = false;
  bool static_call = false;
  KWO_VARIABLE *resolve_on = recv;
  if (held.temp_obj) {
    // CALL_METHOD('CLASS.METHOD', ...): the class object stands in the receiver's place.
    resolve_on = &held.cell;
  } else if (!(recv->flags & VAR_STRUCT) && !is_obj) {
    // A plain value (or an array of objects): its value methods; an
    // undefined variable names a class.
    std::string cls;
    bool undefined = recv->type == TYP_UNDEFINED && !(recv->flags & VAR_NULL);
    if (!undefined) {
      if (!dynamic && !explicit_class) routine = value_method_direct(recv, id, is_function, &builtin);
      if (!routine && recv->type != TYP_OBJREF) cls = KWO_ValueClassName(recv->type);
    } else {
      class_receiver(recv, &cls);
    }
    if (routine) {
      static_call = true;
    } else if (held.make_temp(cls)) {
      resolve_on = &held.cell;
      if (undefined) {
        if (recv->flags & VAR_TEMPORARY) KWO_Deltmp(recv);
        base[0] = &held.cell;
      }
    } else if (dynamic) {
      KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
    }
  }

  int rflags = 0;
  if (!routine && !held.temp_obj) {
    bool named = !(recv->flags & (VAR_CONSTANT | VAR_TEMPORARY));
    if (named || (recv->flags & VAR_NOT_SCALAR)) {
      if (recv->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
      if ((recv->flags & VAR_NOT_SCALAR) && recv->value.arr->n_elts != 1) {
        if (dynamic) KWO_MessageVE_NOTSCALAR(recv, MSG_LONGJMP);
        KWO_MessageVarError(KWO_M_NOT1ELT, recv, MSG_LONGJMP);
      }
      void *known = nullptr;
      int kflags = 0;
      if (!explicit_class && !(flags & KWO_CALL_LIFECYCLE))
        known = kwo_method_cached(recv, id, is_function ? 1 : 0, &kflags);
      if (known && !(kflags & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) &&
          static_cast<PROBLK *>(known)->code) {
        // A compiled method already resolved: nothing runs before its new
        // frame takes a reference of its own to SELF, so none is held here.
        held.set(first_hvid(recv));
        routine = known;
        rflags = kflags;
      } else {
        held.hold(first_hvid(recv));
      }
      if (recv->flags & VAR_TEMPORARY) KWO_Deltmp(recv);
      base[0] = recv = resolve_on = &held.cell;
    }
  }

  // INIT and CLEANUP run only from INIT or CLEANUP; CLEANUP elsewhere
  // destroys the object.
  if ((flags & KWO_CALL_LIFECYCLE) && !routine) {
    const char *mp = method_part(id->name);
    bool in_lc = in_lifecycle_method();
    if (std::strcmp(mp, "CLEANUP") != 0) {
      if (!in_lc) KWO_Message(KWO_M_OBJ_BADLCCALL, MSG_LONGJMP);
    } else if (!is_function) {
      bool live = !held.temp_obj && live_object(base[0]);
      bool destroy = in_lc ? !live : (!live || !cur || !(cur->flags & PROBLK_F_METHOD));
      if (!in_lc && !destroy) KWO_Message(KWO_M_OBJ_BADLCCALL, MSG_LONGJMP);
      if (destroy) {
        held.drop_temp();
        KWO_IDENT *did = KWO_IdentHash("OBJ_DESTROY", 0, 0, MSG_LONGJMP, nullptr);
        KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(0, did);
        if (!sys) KWO_Message(KWO_M_UPROC_UNDEF, MSG_LONGJMP, "OBJ_DESTROY");
        call_sysrtn(a, sys, argc, argk, false, next);
        held.release();
        a.pc = next;
        return;
      }
    }
  }

  if (!routine) {
    routine = explicit_class ? KWO_InterpCallMethod(resolve_on, id, 1, is_function ? 1 : 0, &rflags, 1)
                             : kwo_method_lookup(resolve_on, id, is_function ? 1 : 0, &rflags);
    builtin = (rflags & KWO_METHOD_FOUND_BUILTIN) != 0;
  }
  if (held.temp_obj) {
    // Found: the class object goes again and the call is a static one.
    held.drop_temp();
    static_call = true;
  }

  // Undefined method of a class with _OVERLOADMETHOD: the method's name goes
  // in as the first argument after the receiver.
  std::string kwbuf;
  if (rflags & KWO_METHOD_FOUND_OVERLOAD) {
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && a.sp + 1 >= seg->limit) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Interpreter stack overflow/underflow");
    for (KWO_VARIABLE **p = a.sp; p > base; p--) p[1] = p[0];
    base[1] = KWO_StrToSTRING(method_part(id->name));
    a.sp++;
    argc++;
    if (argk) {
      size_t len = 0;
      const char *k = argk;
      for (int i = 0; i < argc - 1; i++) {
        size_t l = std::strlen(k) + 1;
        len += l;
        k += l;
      }
      kwbuf.assign(1, '\0');
      kwbuf.append(argk, len);
      argk = kwbuf.data();
    }
  }

  if (builtin) {
    auto *sys = static_cast<KWO_SYSFUN_DEF2 *>(routine);
    if (sys->flags & KWO_SYSFUN_DEF_F_NOTDONE) sys = KWO_SysRtnResolveStub(sys, is_function ? 1 : 0);
    if (static_call && !(sys->flags & KWO_SYSFUN_DEF_F_STATIC))
      KWO_Message(KWO_M_OBJ_NONSTATIC, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, sys->name);
    call_sysrtn(a, sys, argc, argk, is_function, next);
    // A method that answers its receiver: the held cell does not outlive the call.
    if (is_function && !a.unwound && *a.sp == &held.cell) *a.sp = KWO_GettmpObjRef(held.cell.value.hvid);
    held.release();
    a.pc = next;
    return;
  }
  auto *r = static_cast<PROBLK *>(routine);
  set_sysrtn(nullptr);
  UCHAR *npc = next;
  a.sp = KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
  a.pc = npc;
  // The frame holds SELF's reference now.
  held.release();
}

// The compiled routine of a method call on recv, a variable holding one
// live object (its record in *hv) whose class's method is in the lookup
// cache, or null. A function call inside a method (which may stand for a tag
// reference) is left to the general path. A restored object gets its first
// use (its _OVERLOADONRESTORE) here, as the lookup gives it.
inline __attribute__((always_inline)) PROBLK *cached_method(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function,
                                                            KWO_HEAPVAR **hv) {
  if (recv->type != TYP_OBJREF || (recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY)) || !recv->value.hvid)
    return nullptr;
  KWO_HEAPVAR *h = kwo_heap::find_fast(recv->value.hvid);
  if (h && (h->flags & KWO_HV_RESTORED)) {
    KWO_ObjRestoredFirstUse(h);
    h = KWO_HeapVarHashFind(recv->value.hvid);
  }
  if (!h) return nullptr;
  if (is_function) {
    // Inside a method, o->name(...) of an object whose instance has a tag
    // "name" may stand for that tag's subscripted reference: the general
    // path decides.
    PROBLK *caller = KWO_FrameCurrent->routine;
    if (caller && (caller->flags & PROBLK_F_METHOD) && instance_has_tag(h, id)) return nullptr;
  }
  KWO_OBJDEF *cls = kwo_method_record_class(h);
  if (!cls) return nullptr;
  int fl = 0;
  auto *r = static_cast<PROBLK *>(kwo_method_slot_hit(cls, id, is_function ? 1 : 0, &fl));
  if (!r || (fl & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) || !r->code) return nullptr;
  *hv = h;
  return r;
}

// The shape of a getter's code (below) less what a breakpoint or the
// profiler changes (the line instructions, the profiled flag), which the
// getter test itself looks at every call.
inline bool getter_shape(PROBLK *r) {
  UCHAR *c = r->code;
  return c && r->code_len >= 44 && r->nparams == 1 && !(r->flags & PROBLK_F_KEYWORDS) &&
         (r->flags & PROBLK_F_FUNCTION) && c[20] == OP_PUSH_PARAM && kwo_code_u16(c, 22) == 0 &&
         c[24] == OP_TAGREF_BEGIN && c[25] == OP_TAG && c[41] == OP_TAGREF_FETCH && c[42] == 1 && c[43] == OP_RETURN;
}

// A function method whose whole code is `return, self.name` (its first line,
// the statement, the push of SELF, the one-step fetch and the return), with
// no parameter but SELF and no keywords, answers the fetch site in its code;
// null for any other routine. A breakpoint changes the line instructions,
// so a routine with one never matches.
inline UCHAR *getter_fetch_site(PROBLK *r) {
  UCHAR *c = r->code;
  if (!getter_shape(r) || (r->flags & PROBLK_F_PROFILED) || c[0] != OP_LINE_FILE || c[16] != OP_LINE) return nullptr;
  return c + 24;
}

// x = o->name() of a getter (above) reading a plain scalar tag of o's
// instance data: the value is fetched at the call, with no frame, when no
// statement boundary of the method could run anything (no stepping,
// floating-point checks, fired timers or pending property store) and its
// return would free nothing (no pointer free waits for a return); the
// method's two statements are marked as run, as they would be. False when
// the call must go the ordinary way (nothing done).
inline bool getter_call(PROBLK *r, KWO_HEAPVAR *hv, KWO_VARIABLE **sp) {
  UCHAR *site = getter_fetch_site(r);
  if (!site || KWO_InterpRunState != 0 || KWO_InterpCheckFPE != 0 || kwo_property_store_pending ||
      KWO_HeapPendingFreeCount || __atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE))
    return false;
  KWO_VARIABLE *sv = kwo_struct::one_struct(&hv->value);
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(site + 1, 8));
  if (!sv || !id || !kwo_tag_fetch_from(site, sp, sp[0], sv, id)) return false;
  UCHAR *c = r->code;
  if (!(c[1] & 0x1)) c[1] |= 0x1;
  if (!(c[17] & 0x1)) c[17] |= 0x1;
  return true;
}

// Makes the frame of compiled method r for the argc arguments at base (the
// receiver first, a variable holding a live object) and resumes at its
// code. SELF goes in as a constant cell; the new frame takes a reference of
// its own to it.
inline void enter_method(Act &a, PROBLK *r, KWO_VARIABLE **base, int argc, char *argk, UCHAR *next,
                         bool is_function) {
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.flags = VAR_CONSTANT;
  self.value.hvid = base[0]->value.hvid;
  base[0] = &self;
  set_sysrtn(nullptr);
  UCHAR *npc = next;
  KWO_VARIABLE **nsp = argk ? nullptr : kwo_frame_call(r, argc, &npc, a.sp, is_function, true);
  a.sp = nsp ? nsp : KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
  a.pc = npc;
}

// o->m(args) with positional arguments only, o a variable holding one live
// object whose class's compiled method is cached: a getter is answered at
// once, any other method's frame made. False when the general path must run
// (nothing done).
inline bool method_call_quick(Act &a, UCHAR *ins, uint32_t flags) {
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  KWO_VARIABLE **base = a.sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  bool is_function = (flags & KWO_CALL_FUNCTION) != 0;
  KWO_HEAPVAR *hv = nullptr;
  PROBLK *r = cached_method(recv, static_cast<KWO_IDENT *>(kwo_code_ptr(ins, KWO_OFF_CALL_RTN)), is_function, &hv);
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (!r || (seg && *seg->end != nullptr)) return false;
  KWO_InterpFunctionCall = is_function ? 1 : 0;
  if (argc == 1 && is_function && getter_call(r, hv, a.sp)) {
    set_sysrtn(nullptr);
    a.pc = ins + KWO_LEN_CALL_HEADER;
    return true;
  }
  enter_method(a, r, base, argc, nullptr, ins + KWO_LEN_CALL_HEADER, is_function);
  return true;
}

// OP_CALL.
void op_call(Act &a) {
  UCHAR *ins = a.pc;
  uint32_t flags = kwo_code_u32(ins, KWO_OFF_CALL_FLAGS);
  if ((flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) == KWO_CALL_METHOD &&
      kwo_code_i16(ins, KWO_OFF_CALL_TAIL) == 0 && method_call_quick(a, ins, flags))
    return;
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  int tail = kwo_code_i16(ins, KWO_OFF_CALL_TAIL);
  void *target = kwo_code_ptr(ins, KWO_OFF_CALL_RTN);
  bool is_function = (flags & KWO_CALL_FUNCTION) != 0;
  KWO_InterpFunctionCall = is_function ? 1 : 0;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && *seg->end != nullptr) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Interpreter stack overflow/underflow");
  UCHAR *next = ins + KWO_LEN_CALL_HEADER + tail;
  char *argk = nullptr;
  if (tail > 0) {
    int w = argc < 256 ? 1 : 2;
    UCHAR *perm = ins + KWO_OFF_CALL_PERM;
    argk = reinterpret_cast<char *>(perm + argc * w);
    KWO_VARIABLE *local[64];
    std::unique_ptr<KWO_VARIABLE *[]> big;
    KWO_VARIABLE **tmp = local;
    if (argc > 64) {
      big.reset(new KWO_VARIABLE *[argc]);
      tmp = big.get();
    }
    KWO_VARIABLE **base = a.sp - argc + 1;
    // Arguments pushed in place order (one keyword, or keywords written in
    // name order) need no reordering.
    bool in_order = w == 1;
    for (int i = 0; in_order && i < argc; i++) in_order = perm[i] == i;
    if (!in_order) {
      for (int i = 0; i < argc; i++) tmp[i] = base[w == 1 ? perm[i] : kwo_code_u16(perm, 2 * i)];
      std::memcpy(base, tmp, sizeof(KWO_VARIABLE *) * (size_t)argc);
    }
  }
  if (argk && (flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) == KWO_CALL_METHOD) {
    // The commonest method call with keywords, as call_method's first step
    // takes it: a variable holding one object whose class's compiled method
    // is in the lookup cache (inside a method, a function call on an object
    // with a tag of the method's name goes the general way). A call without
    // keywords was tried by method_call_quick already.
    KWO_VARIABLE **base = a.sp - argc + 1;
    KWO_VARIABLE *recv = base[0];
    KWO_HEAPVAR *hv;
    if (PROBLK *r = cached_method(recv, static_cast<KWO_IDENT *>(target), is_function, &hv)) {
      enter_method(a, r, base, argc, argk, next, is_function);
      return;
    }
  }
  if ((flags & KWO_CALL_METHOD) && !(flags & KWO_CALL_INDIRECT)) {
    auto *id = static_cast<KWO_IDENT *>(target);
    HeldRef held;
    call_method(a, id, (flags & KWO_CALL_RESOLVED) != 0, flags, argc, argk, is_function, next, false, held);
    return;
  }
  if (flags & KWO_CALL_INDIRECT) {
    auto *id = static_cast<KWO_IDENT *>(target);
    const char *which = id ? id->name : "CALL_PROCEDURE";
    if (argc < 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, which);
    KWO_VARIABLE **base = a.sp - argc + 1;
    KWO_VARIABLE *nv = base[0];
    if (nv->type != TYP_STRING) KWO_MessageVE_REQSTR(nv, MSG_LONGJMP);
    if (nv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(nv, MSG_LONGJMP);
    if (nv->value.str.slen == 0) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, KWO_VarName(nv));
    if (std::strcmp(which, "CALL_METHOD") == 0) {
      if (KWO_InterpDisabledFeatures & 0x4) KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, which, which);
      if (argk && *argk) KWO_Message(KWO_M_CALL_U_NOKEYWORD, MSG_LONGJMP);
      std::string name(nv->value.str.s, (size_t)nv->value.str.slen);
      for (char &c : name) c = (char)std::toupper((unsigned char)c);
      size_t dot = name.find('.');
      HeldRef held;
      std::string method = name;
      if (dot != std::string::npos) {
        // CLASS.METHOD: a static call; the class object takes the name's place.
        std::string cls = name.substr(0, dot);
        method = name.substr(dot + 1);
        if (cls.empty() || method.empty()) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, KWO_VarName(nv));
        if (!held.make_temp(cls)) KWO_MessageVE_REQOBJREF(nv, MSG_LONGJMP);
        base[0] = &held.cell;
        if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
      } else {
        if (argc < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, which);
        KWO_VARIABLE *recv = base[1];
        if ((recv->flags & VAR_STRUCT) || recv->type == TYP_OBJREF) {
          if (recv->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
          if (recv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(recv, MSG_LONGJMP);
        }
        // Drop the name argument; the receiver comes first.
        for (int i = 0; i + 1 < argc; i++) base[i] = base[i + 1];
        a.sp--;
        argc--;
        if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
        if (argk) argk += 1;
      }
      KWO_IDENT *mid = KWO_IdentHash(method.c_str(), 0, 0, MSG_LONGJMP, nullptr);
      uint32_t mflags = 0;
      const char *mp = method_part(mid->name);
      if (std::strcmp(mp, "INIT") == 0 || std::strcmp(mp, "CLEANUP") == 0) mflags |= KWO_CALL_LIFECYCLE;
      bool qualified = method.find("::") != std::string::npos;
      call_method(a, mid, qualified, mflags, argc, argk, is_function, next, true, held);
      return;
    }
    if (argk && *argk) KWO_Message(KWO_M_CALL_U_NOKEYWORD, MSG_LONGJMP);
    bool fn = std::strcmp(which, "CALL_FUNCTION") == 0;
    if (KWO_InterpDisabledFeatures & (fn ? 0x2u : 0x8u))
      KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, which, which);
    std::string name(nv->value.str.s, (size_t)nv->value.str.slen);
    KWO_SYSFUN_DEF2 *sys;
    PROBLK *user;
    lookup_routine(name.c_str(), is_function, &sys, &user);
    if (user == KWO_GetMainProg()) KWO_Message(KWO_M_MAIN_NORECURSE, MSG_LONGJMP);
    if ((sys && (sys->flags & KWO_SYSFUN_DEF_F_METHOD)) || (user && (user->flags & PROBLK_F_METHOD)))
      KWO_Message(KWO_M_CALLRTN_CNTCALLMETHOD, MSG_LONGJMP, is_function ? "Function" : "Procedure", name.c_str());
    // Drop the name argument.
    for (int i = 0; i + 1 < argc; i++) base[i] = base[i + 1];
    a.sp--;
    argc--;
    if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
    if (argk) argk += 1;  // the first entry (empty) belonged to the name
    if (sys) {
      call_sysrtn(a, sys, argc, argk, is_function, next);
      a.pc = next;
      return;
    }
    set_sysrtn(nullptr);
    UCHAR *npc = next;
    a.sp = KWO_FrameCreate(user, argc, argk, &npc, a.sp, is_function);
    a.pc = npc;
    return;
  }
  if (flags & KWO_CALL_SYSTEM) {
    call_sysrtn(a, static_cast<KWO_SYSFUN_DEF2 *>(target), argc, argk, is_function, next);
    a.pc = next;
    return;
  }
  auto *r = static_cast<PROBLK *>(target);
  set_sysrtn(nullptr);
  UCHAR *npc = next;
  a.sp = KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
  a.pc = npc;
}

// OP_RETURN / OP_RETURN_END; answers Leave when the activation ends.
Next op_return(Act &a, bool at_end, UCHAR **result) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (f->return_requested) {
    KWO_InterpRunState = KWO_RUN_STEP;
    f->return_requested = 0;
    // A function's value is already on the operand stack; statements typed at
    // the stop reuse the stack, so the value waits in the frame until the
    // RETURN is resumed.
    KWO_VARIABLE **base = (f == a.start_frame && a.start_sp) ? a.start_sp : f->sp_base;
    if (!at_end && (f->routine->flags & PROBLK_F_FUNCTION) && a.sp > base) KWO_FrameCold(f)->held_return = *a.sp--;
    KWO_Traceback("Return encountered:", 0x4);
    *result = leave(a, a.pc, false);
    return Next::Leave;
  }
  if (f == KWO_FrameMain || !KWO_FrameCaller(f)) KWO_Message(KWO_M_UPRO_NOMAINRET, MSG_LONGJMP);
  if (at_end && (f->routine->flags & PROBLK_F_FUNCTION)) *++a.sp = KWO_GettmpInt(0);
  int step_over = f->step_over;
  bool native = f->native_entry != 0;
  UCHAR *npc = nullptr;
  a.sp = kwo_frame_return(&npc, a.sp, 0);
  if (KWO_InterpRunState == KWO_RUN_STEPOVER && step_over > 0 && KWO_FrameCurrent) {
    KWO_FrameCold(KWO_FrameCurrent)->step_over = 1;
  }
  if (!npc || native) {
    if (a.rec) {
      if (a.rec->is_function) a.rec->result = *a.sp--;
    }
    KWO_InterpSP = a.sp;
    *result = nullptr;
    return Next::Leave;
  }
  a.pc = npc;
  return Next::Run;
}

// ---- Inline scalar operators ----
// Two plain numeric scalars are combined here without the operator machinery;
// the results are those of the operator kernels (wrapping integers, IEEE
// floats, comparisons as BYTE 0 or 1). Everything else answers false and goes
// the general way.

// Types the inline path computes in: the signed integer kinds, BYTE, FLOAT
// and DOUBLE (unsigned and complex types take the general way).
inline bool inline_type(int t) {
  return t == TYP_LONG || t == TYP_LONG64 || t == TYP_INT || t == TYP_DOUBLE || t == TYP_FLOAT || t == TYP_BYTE;
}

inline bool plain_scalar(const KWO_VARIABLE *v) {
  return !(v->flags & (VAR_NOT_SCALAR | VAR_NULL)) && inline_type(v->type);
}

// Value of a plain scalar converted to computation type c (a widening, exact
// or rounded as the conversion routine rounds a single element).
template <class T>
inline T scalar_as(const KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_BYTE: return (T)v->value.c;
    case TYP_INT: return (T)v->value.i;
    case TYP_LONG: return (T)v->value.l;
    case TYP_LONG64: return (T)v->value.l64;
    case TYP_FLOAT: return (T)v->value.f;
    default: return (T)v->value.d;
  }
}

template <class T>
inline T wrap_op(int op, T x, T y) {
  using U = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;
  switch (op) {
    case OP_ADD: return (T)((U)x + (U)y);
    case OP_SUB: return (T)((U)x - (U)y);
    default: return (T)((U)x * (U)y);
  }
}

inline bool cmp_op(int op, auto x, auto y) {
  switch (op) {
    case OP_EQ: return x == y;
    case OP_NE: return x != y;
    case OP_LE: return x <= y;
    case OP_LT: return x < y;
    case OP_GE: return x >= y;
    default: return x > y;
  }
}

// Computes l op r into *out (type *out_type); false when the operands or the
// operator are not for the inline path.
bool scalar_binop(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r, KWO_ALLTYPES *out, int *out_type) {
  bool cmp;
  const KWO_OPREC *rec;
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: cmp = false; rec = &KWO_OpRecArith; break;
    case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT: cmp = true; rec = &KWO_OpRecCompare; break;
    default: return false;
  }
  if (!plain_scalar(l) || !plain_scalar(r)) return false;
  int lt = l->type, rt = r->type;
  int p = KWO_BINOP_PAIR(lt, rt);
  int lc = rec->left_conv[p] ? rec->left_conv[p] : lt;
  int rc = rec->right_conv[p] ? rec->right_conv[p] : rt;
  if (lc != rc || !inline_type(lc)) return false;
  int res = rec->result_type[p];
  if (res != (cmp ? TYP_BYTE : lc)) return false;
  if (rec->kernel_slot && rec->kernel_slot[p] != lc) return false;
  // Integer division keeps its own rules (division by zero): general way.
  if (op == OP_DIV && lc != TYP_FLOAT && lc != TYP_DOUBLE) return false;
  std::memset(out, 0, sizeof *out);
  *out_type = res;
  switch (lc) {
    case TYP_LONG: {
      int32_t x = scalar_as<int32_t>(l), y = scalar_as<int32_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->l = wrap_op<int32_t>(op, x, y);
      return true;
    }
    case TYP_LONG64: {
      int64_t x = scalar_as<int64_t>(l), y = scalar_as<int64_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->l64 = wrap_op<int64_t>(op, x, y);
      return true;
    }
    case TYP_INT: {
      int16_t x = scalar_as<int16_t>(l), y = scalar_as<int16_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->i = wrap_op<int16_t>(op, x, y);
      return true;
    }
    case TYP_BYTE: {
      uint8_t x = scalar_as<uint8_t>(l), y = scalar_as<uint8_t>(r);
      if (cmp) out->c = cmp_op(op, x, y); else out->c = wrap_op<uint8_t>(op, x, y);
      return true;
    }
    case TYP_FLOAT: {
      // Only exact widenings reach FLOAT: BYTE, INT and FLOAT operands.
      if ((lt != TYP_FLOAT && lt != TYP_INT && lt != TYP_BYTE) || (rt != TYP_FLOAT && rt != TYP_INT && rt != TYP_BYTE))
        return false;
      float x = scalar_as<float>(l), y = scalar_as<float>(r);
      if (cmp) { out->c = cmp_op(op, x, y); return true; }
      switch (op) {
        case OP_ADD: out->f = x + y; break;
        case OP_SUB: out->f = x - y; break;
        case OP_MUL: out->f = x * y; break;
        default: out->f = x / y; break;
      }
      return true;
    }
    default: {
      // DOUBLE: LONG64 operands would round; general way for them.
      if (lt == TYP_LONG64 || rt == TYP_LONG64) return false;
      double x = scalar_as<double>(l), y = scalar_as<double>(r);
      if (cmp) { out->c = cmp_op(op, x, y); return true; }
      switch (op) {
        case OP_ADD: out->d = x + y; break;
        case OP_SUB: out->d = x - y; break;
        case OP_MUL: out->d = x * y; break;
        default: out->d = x / y; break;
      }
      return true;
    }
  }
}

// An inline result: the first eight bytes of the value (the other eight are
// zero) and its type.
struct Quick {
  uint64_t bits;
  int type;
};

// The value of a signed integer scalar of type T widened to 64 bits.
template <class T>
inline int64_t int_value_of(const KWO_VARIABLE *v) {
  T x;
  std::memcpy(&x, &v->value, sizeof x);
  return x;
}

// The operands of two INT, LONG or LONG64 scalars widened to 64 bits and the
// type they compute in, the wider of the two (the narrower widens exactly, as
// the operator tables promote them); false for any other operands.
inline __attribute__((always_inline)) bool int_operands(const KWO_VARIABLE *l, const KWO_VARIABLE *r, int64_t *x,
                                                        int64_t *y, int *type) {
  if ((l->flags | r->flags) & (VAR_NOT_SCALAR | VAR_NULL)) return false;
  int pair = l->type * 16 + r->type;
  if (pair == TYP_LONG * 16 + TYP_LONG) {  // the commonest pairs, before the jump table
    *x = int_value_of<KWO_LONG>(l);
    *y = int_value_of<KWO_LONG>(r);
    *type = TYP_LONG;
    return true;
  }
  if (pair == TYP_LONG * 16 + TYP_INT) {  // a LONG and a small integer constant
    *x = int_value_of<KWO_LONG>(l);
    *y = int_value_of<KWO_INT>(r);
    *type = TYP_LONG;
    return true;
  }
  switch (pair) {
#define KWO_INT_PAIR(lt, LT, rt, RT, wt)  \
  case lt * 16 + rt:                      \
    *x = int_value_of<LT>(l);             \
    *y = int_value_of<RT>(r);             \
    *type = wt;                           \
    return true;
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_LONG, KWO_LONG, TYP_LONG)
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_INT, KWO_INT, TYP_INT)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_LONG64, KWO_LONG64, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_INT, KWO_INT, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG64, KWO_LONG64, TYP_LONG, KWO_LONG, TYP_LONG64)
    KWO_INT_PAIR(TYP_INT, KWO_INT, TYP_LONG64, KWO_LONG64, TYP_LONG64)
    KWO_INT_PAIR(TYP_LONG, KWO_LONG, TYP_LONG64, KWO_LONG64, TYP_LONG64)
#undef KWO_INT_PAIR
    default: return false;
  }
}

// The bits of a value of an integer type computed in 64 bits: the low
// bytes of the type's width (wrapping as the kernels do).
inline uint64_t int_bits_of(int type, int64_t v) {
  return type == TYP_LONG ? (uint32_t)(uint64_t)v : type == TYP_INT ? (uint16_t)(uint64_t)v : (uint64_t)v;
}

// scalar_binop with the frequent cases first: two signed integer scalars are
// computed here (a comparison gives BYTE 0 or 1), and everything else
// (integer division included) takes the table-driven way.
inline __attribute__((always_inline)) bool scalar_binop_fast(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r,
                                                              Quick *q) {
  int64_t x, y;
  int t;
  if (int_operands(l, r, &x, &y, &t)) {
    switch (op) {
      case OP_ADD: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_ADD, x, y)); q->type = t; return true;
      case OP_SUB: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_SUB, x, y)); q->type = t; return true;
      case OP_MUL: q->bits = int_bits_of(t, wrap_op<int64_t>(OP_MUL, x, y)); q->type = t; return true;
      case OP_EQ: q->bits = x == y; q->type = TYP_BYTE; return true;
      case OP_NE: q->bits = x != y; q->type = TYP_BYTE; return true;
      case OP_LE: q->bits = x <= y; q->type = TYP_BYTE; return true;
      case OP_LT: q->bits = x < y; q->type = TYP_BYTE; return true;
      case OP_GE: q->bits = x >= y; q->type = TYP_BYTE; return true;
      case OP_GT: q->bits = x > y; q->type = TYP_BYTE; return true;
      default: break;
    }
  }
  KWO_ALLTYPES val;
  int vt;
  if (!scalar_binop(op, l, r, &val, &vt)) return false;
  // Only the field of the type is read: the result was written as a cleared
  // union plus that field, and reading it whole would wait for the two
  // stores to merge.
  q->type = vt;
  switch (vt) {
    case TYP_BYTE: q->bits = val.c; break;
    case TYP_INT: q->bits = (uint16_t)val.i; break;
    case TYP_LONG: q->bits = (uint32_t)val.l; break;
    case TYP_FLOAT: {
      uint32_t b;
      std::memcpy(&b, &val.f, sizeof b);
      q->bits = b;
      break;
    }
    default: std::memcpy(&q->bits, &val, sizeof q->bits); break;  // LONG64, DOUBLE
  }
  return true;
}

// Stores an inline result in v's value and type.
inline void store_scalar(KWO_VARIABLE *v, const Quick &q) {
  uint64_t w[2] = {q.bits, 0};
  std::memcpy(&v->value, w, sizeof w);
  v->type = (UCHAR)q.type;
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

inline void free_temp(KWO_VARIABLE *v) { kwo_op::free_temp_fast(v); }

// A named cell an inline result may be stored into directly: no constant,
// temporary, array, structure, file, dynamic or heap value.
inline bool plain_target(const KWO_VARIABLE *v) {
  return (v->flags & ~VAR_BOOLEAN) == 0 && v->type != TYP_STRING && v->type != TYP_POINTER &&
         v->type != TYP_OBJREF && v->type != TYP_STRUCT;
}

// A numeric type whose scalar value is held in the cell alone.
inline bool plain_number(int t) {
  return t != TYP_UNDEFINED && t != TYP_STRING && t != TYP_POINTER && t != TYP_OBJREF && t != TYP_STRUCT;
}

// The cell a local-push instruction at ins names, or null for another instruction.
inline KWO_VARIABLE *pushed_local(UCHAR *ins, int *len) {
  KWO_FRAME *f = KWO_FrameCurrent;
  int64_t off;
  if (ins[0] == OP_PUSH_LOCAL_SHORT) {
    off = kwo_code_u16(ins, 2);
    *len = 4;
  } else if (ins[0] == OP_PUSH_LOCAL) {
    off = kwo_code_i32(ins, 4);
    *len = 8;
  } else {
    return nullptr;
  }
  if ((uint64_t)off >= (uint64_t)f->n_locals * sizeof(KWO_VARIABLE)) return nullptr;
  return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
}

inline KWO_VARIABLE *local_cell(int64_t off, bool alt) {
  KWO_FRAME *f = KWO_FrameCurrent;
  // The compiler's cell offsets are whole cells: a cell of the frame's own is
  // found without a division.
  if ((uint64_t)off < (uint64_t)f->n_locals * sizeof(KWO_VARIABLE))
    return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
  return kwo_frame_local(f, off, alt);
}

// The operand a push instruction at ins would push, found without side
// effects; null for other instructions and cells that need the general path.
inline KWO_VARIABLE *peek_operand(UCHAR *ins, KWO_VARIABLE *scratch, int *len) {
  switch (ins[0]) {
    case OP_PUSH_LOCAL_SHORT:
    case OP_PUSH_LOCAL:
      return pushed_local(ins, len);
    case OP_PUSH_PARAM: {
      KWO_FRAME *f = KWO_FrameCurrent;
      int n = kwo_code_u16(ins, 2);
      *len = 4;
      return n < f->n_params ? f->params[n] : &f->locals[n];
    }
    case OP_PUSH_CONST:
      std::memcpy(scratch, ins + KWO_OFF_CONST_CELL, sizeof *scratch);
      *len = KWO_LEN_CONST;
      return (scratch->flags & VAR_TEMPORARY) ? nullptr : scratch;
    default:
      return nullptr;
  }
}

// Instruction classes the fused step looks for, by opcode: the length of a
// push peek_operand reads (0 for other instructions), the inline operators,
// and the local pushes a result may be stored through.
struct FuseTables {
  UCHAR push_len[256] = {};
  bool binop[256] = {};
  UCHAR local_len[256] = {};
  constexpr FuseTables() {
    push_len[OP_PUSH_LOCAL_SHORT] = push_len[OP_PUSH_PARAM] = 4;
    push_len[OP_PUSH_LOCAL] = 8;
    push_len[OP_PUSH_CONST] = KWO_LEN_CONST;
    for (int o : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_EQ, OP_NE, OP_LE, OP_LT, OP_GE, OP_GT}) binop[o] = true;
    local_len[OP_PUSH_LOCAL_SHORT] = 4;
    local_len[OP_PUSH_LOCAL] = 8;
  }
};
constexpr FuseTables kFuse;

// v.name = x with x a local, parameter or constant of the tag's own type, a
// plain scalar tag of one structure (or of an object's instance data inside
// a method): TAGREF_BEGIN, TAG, the push and TAGREF_STORE in one step.
// Answers the next instruction, or null to go the general way.
UCHAR *fused_tag_store(UCHAR *ins, KWO_VARIABLE **&sp) {
  UCHAR *push = ins + 17;
  if (ins[1] != OP_TAG || !kFuse.push_len[push[0]]) return nullptr;
  KWO_VARIABLE scratch;
  int len = 0;
  KWO_VARIABLE *v = peek_operand(push, &scratch, &len);
  if (!v || push[len] != OP_TAGREF_STORE || push[len + 1] != 1) return nullptr;
  KWO_VARIABLE *base = sp[0];
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(ins + 1, 8));
  if (!id || (base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) || (v->flags & (VAR_NOT_SCALAR | VAR_NULL))) return nullptr;
  KWO_STRUCTDEF_TAG *t;
  UCHAR *dst = kwo_struct::quick_tag(base, id, &t);
  if (!dst || t->var.type != v->type || (t->var.flags & VAR_BOOLEAN)) return nullptr;
  switch (v->type) {
    case TYP_LONG: std::memcpy(dst, &v->value.l, sizeof(KWO_LONG)); break;
    case TYP_LONG64: std::memcpy(dst, &v->value.l64, sizeof(KWO_LONG64)); break;
    case TYP_DOUBLE: std::memcpy(dst, &v->value.d, sizeof(double)); break;
    default: KWO_DataCopyOwned(dst, reinterpret_cast<UCHAR *>(&v->value), &t->var, 1); break;
  }
  sp--;
  return push + len + 2;
}

// x = l op r for two plain variables of one type, LONG, LONG64 or DOUBLE,
// added, subtracted or multiplied (DOUBLE also divided), into a plain target
// x: stored at once, as the general way would. False for everything else.
inline __attribute__((always_inline)) bool same_type_arith(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r,
                                                            KWO_VARIABLE *x) {
  if ((l->flags | r->flags) != 0 || l->type != r->type) return false;
  switch (l->type) {
    case TYP_LONG: {
      if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return false;
      int32_t v = wrap_op<int32_t>(op, l->value.l, r->value.l);
      std::memset(&x->value, 0, sizeof x->value);
      x->value.l = v;
      break;
    }
    case TYP_LONG64: {
      if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return false;
      int64_t v = wrap_op<int64_t>(op, l->value.l64, r->value.l64);
      std::memset(&x->value, 0, sizeof x->value);
      x->value.l64 = v;
      break;
    }
    case TYP_DOUBLE: {
      double a = l->value.d, b = r->value.d, v;
      switch (op) {
        case OP_ADD: v = a + b; break;
        case OP_SUB: v = a - b; break;
        case OP_MUL: v = a * b; break;
        case OP_DIV: v = a / b; break;
        default: return false;
      }
      std::memset(&x->value, 0, sizeof x->value);
      x->value.d = v;
      break;
    }
    default: return false;
  }
  x->type = l->type;
  x->flags = 0;
  x->flags2 = 0;
  return true;
}

// The commonest fused form, every operand a short local push: "x = a op b"
// or "x op= b" with x, a and b cells of the frame, of one arithmetic type.
// Answers the instruction after the store, or null for fused_assign.
inline __attribute__((always_inline)) UCHAR *fused_locals(UCHAR *ins) {
  if (ins[4] != OP_PUSH_LOCAL_SHORT) return nullptr;
  UCHAR *p = ins + 8;
  bool swap = false;
  if (p[0] == OP_ROTATE) {
    if (p[1] != 0 || kwo_code_u16(p, 2) != 1) return nullptr;
    swap = true;
    p += 4;
  }
  if (p[2] != OP_PUSH_LOCAL_SHORT || p[6] != OP_ASSIGN) return nullptr;
  KWO_FRAME *f = KWO_FrameCurrent;
  const uint64_t lim = (uint64_t)f->n_locals * sizeof(KWO_VARIABLE);
  uint64_t o1 = kwo_code_u16(ins, 2), o2 = kwo_code_u16(ins, 6), ox = kwo_code_u16(p, 4);
  if (o1 >= lim || o2 >= lim || ox >= lim) return nullptr;
  char *base = reinterpret_cast<char *>(f->locals);
  auto *l = reinterpret_cast<KWO_VARIABLE *>(base + (swap ? o2 : o1));
  auto *r = reinterpret_cast<KWO_VARIABLE *>(base + (swap ? o1 : o2));
  auto *x = reinterpret_cast<KWO_VARIABLE *>(base + ox);
  if (!plain_target(x) || !same_type_arith(p[0], l, r, x)) return nullptr;
  return p + 7;
}

// True when the instructions at ins may have the shape fused_assign handles
// (two pushes, the optional exchange, an inline operator, a local push and a
// store), checked on the opcodes alone before the call. l1 is the length of
// the push at ins.
inline __attribute__((always_inline)) bool fused_shape(const UCHAR *ins, int l1) {
  int l2 = kFuse.push_len[ins[l1]];
  if (!l2) return false;
  const UCHAR *q = ins + l1 + l2;
  if (q[0] == OP_ROTATE) q += 4;
  if (!kFuse.binop[q[0]]) return false;
  int lx = kFuse.local_len[q[2]];
  return lx && q[2 + lx] == OP_ASSIGN;
}

// "x = a op b" and "x op= b" on plain numeric scalars (two pushes, the
// exchange of a compound assignment, the operator, the push of x and the
// store) run as one step with the same outcome. l1 is the length of the push
// at ins. Answers the instruction after the store, or null when the general
// path must run. The shape is checked on the opcodes first; the frame is
// read once.
UCHAR *fused_assign(UCHAR *ins, int l1) {
  int l2 = kFuse.push_len[ins[l1]];
  if (!l2) return nullptr;
  UCHAR *p = ins + l1 + l2;
  bool swap = false;
  if (p[0] == OP_ROTATE && p[1] == 0 && kwo_code_u16(p, 2) == 1) {
    swap = true;
    p += 4;
  }
  if (!kFuse.binop[p[0]]) return nullptr;
  int lx = kFuse.local_len[p[2]];
  if (!lx || p[2 + lx] != OP_ASSIGN) return nullptr;
  KWO_FRAME *f = KWO_FrameCurrent;
  char *locals = reinterpret_cast<char *>(f->locals);
  const uint64_t lim = (uint64_t)f->n_locals * sizeof(KWO_VARIABLE);
  auto operand = [&](UCHAR *q, KWO_VARIABLE *scratch) -> KWO_VARIABLE * {
    uint64_t off;
    switch (q[0]) {
      case OP_PUSH_LOCAL_SHORT: off = kwo_code_u16(q, 2); break;
      case OP_PUSH_LOCAL: off = (uint64_t)(int64_t)kwo_code_i32(q, 4); break;
      case OP_PUSH_PARAM: {
        int n = kwo_code_u16(q, 2);
        return n < f->n_params ? f->params[n] : &f->locals[n];
      }
      default:
        std::memcpy(scratch, q + KWO_OFF_CONST_CELL, sizeof *scratch);
        return (scratch->flags & VAR_TEMPORARY) ? nullptr : scratch;
    }
    return off < lim ? reinterpret_cast<KWO_VARIABLE *>(locals + off) : nullptr;
  };
  KWO_VARIABLE c1, c2;
  KWO_VARIABLE *l = operand(ins, &c1);
  if (!l) return nullptr;
  KWO_VARIABLE *r = operand(ins + l1, &c2);
  if (!r) return nullptr;
  if (swap) std::swap(l, r);
  uint64_t xoff = lx == 4 ? kwo_code_u16(p + 2, 2) : (uint64_t)(int64_t)kwo_code_i32(p + 2, 4);
  if (xoff >= lim) return nullptr;
  auto *x = reinterpret_cast<KWO_VARIABLE *>(locals + xoff);
  if (!plain_target(x)) return nullptr;
  UCHAR *next = p + 2 + lx + 1;
  if (same_type_arith(p[0], l, r, x)) return next;
  Quick q;
  if (!scalar_binop_fast(p[0], l, r, &q)) return nullptr;
  if (l != &c1 && l != &c2) free_temp(l);
  if (r != l && r != &c1 && r != &c2) free_temp(r);
  store_scalar(x, q);
  x->flags = 0;
  x->flags2 = 0;
  return next;
}

// "v op w" with v the cell the push at ins names and w the operand of the
// push after it (a local, a parameter or a constant, read from the code where
// it lies), both plain numeric scalars, followed by an inline operator that
// is not stored into a variable (fused_assign's form): no operand is pushed;
// a comparison tested by the conditional jump that follows branches without
// making its BYTE 0 or 1, any other result is pushed as a temporary. l1 and
// l2 are the lengths of the two pushes. Answers the next instruction (*back
// set when it is a backward jump), or null when the instructions must run
// one by one.
inline __attribute__((always_inline)) UCHAR *push_binop(UCHAR *ins, int l1, int l2, KWO_VARIABLE *v,
                                                        KWO_VARIABLE **&sp, bool *back) {
  UCHAR *w = ins + l1;
  UCHAR *p = w + l2;
  int op = p[0];
  KWO_VARIABLE c;
  KWO_VARIABLE *r;
  switch (w[0]) {
    case OP_PUSH_CONST:
      std::memcpy(&c, w + KWO_OFF_CONST_CELL, sizeof c);
      if (c.flags & VAR_TEMPORARY) return nullptr;
      r = &c;
      break;
    case OP_PUSH_PARAM: {
      KWO_FRAME *f = KWO_FrameCurrent;
      int n = kwo_code_u16(w, 2);
      r = n < f->n_params ? f->params[n] : &f->locals[n];
      break;
    }
    default: {
      KWO_FRAME *f = KWO_FrameCurrent;
      uint64_t off = w[0] == OP_PUSH_LOCAL_SHORT ? kwo_code_u16(w, 2) : (uint64_t)(int64_t)kwo_code_i32(w, 4);
      if (off >= (uint64_t)f->n_locals * sizeof(KWO_VARIABLE)) return nullptr;
      r = reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
      break;
    }
  }
  Quick q;
  if (!scalar_binop_fast(op, v, r, &q)) return nullptr;
  free_temp(v);
  if (r != v && r != &c) free_temp(r);
  UCHAR *after = p + 2;
  if (op >= OP_EQ && op <= OP_GT && (after[0] == OP_JUMP_FALSE || after[0] == OP_JUMP_FALSE_PRED)) {
    UCHAR *to = q.bits ? after + 8 : after + kwo_code_i32(after, 4);
    *back = to <= after;
    return to;
  }
  // A pool that must grow may fail: the stack is then as the handler found it.
  KWO_VARIABLE *t = kwo_temp::g_free ? kwo_temp::take_cell() : (KWO_InterpSP = sp, KWO_Gettmp());
  store_scalar(t, q);
  *++sp = t;
  return after;
}

using namespace kwo_decoded;

// The method cached_method finds for recv at a decoded call site, made again
// into the site's guess.
__attribute__((noinline)) PROBLK *site_method_slow(MethodSite *site, KWO_VARIABLE *recv, KWO_IDENT *id, bool fn,
                                                   KWO_HEAPVAR **hv) {
  PROBLK *r = cached_method(recv, id, fn, hv);
  if (r) *site = {(*hv)->value.value.s.sdef, r, kwo_method_generation, getter_shape(r)};
  return r;
}

// The frame of compiled method r for the argc arguments ending at sp (the
// receiver first, a variable holding the live object hv), made as a compiled
// routine's call makes it; null (nothing done) when the general way must.
// SELF becomes the new frame's own cell holding a reference of its own, as
// binding a constant copy makes it: the receiver's slot is bound by
// reference to a stand-in first (no count taken there), then the cell is
// filled and the reference taken on the record already found. Inline in the
// decoded loop's method entry (measured: fewer steps than out of it).
inline __attribute__((always_inline)) KWO_VARIABLE **method_frame(PROBLK *r, int argc, UCHAR **npc, KWO_VARIABLE **sp, bool fn,
                                                      KWO_HEAPVAR *hv) {
  KWO_VARIABLE **base = sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  KWO_VARIABLE stand{};
  base[0] = &stand;
  set_sysrtn(nullptr);
  KWO_VARIABLE **nsp = kwo_frame::call_plain(r, argc, npc, sp, fn, true);
  if (!nsp) {
    base[0] = recv;
    return nullptr;
  }
  // The new frame's cells are empty; nothing has run in it yet.
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_VARIABLE *cell = &f->locals[0];
  cell->type = TYP_OBJREF;
  cell->value.hvid = recv->value.hvid;
  f->params[0] = cell;
  kwo_heap::take_ref(hv);
  return nsp;
}

// The site's guess for recv at a decoded call site while the object's
// instance definition (which fixes its class and tags) and the lookup
// generation are the guess's, so no lookup is made; null otherwise
// (site_method_slow then). Comparing the definition's address is sound: an
// object's instance definition is its class's named one, freed only by a
// session reset, which moves the generation.
inline __attribute__((always_inline)) PROBLK *site_method(MethodSite *site, KWO_VARIABLE *recv, KWO_HEAPVAR **hv) {
  if (site->generation == kwo_method_generation && recv->type == TYP_OBJREF &&
      !(recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY)) && recv->value.hvid) {
    KWO_HEAPVAR *h = kwo_heap::find_fast(recv->value.hvid);
    if (h && (h->flags & (KWO_HV_OBJECT | KWO_HV_RESTORED)) == KWO_HV_OBJECT && (h->value.flags & VAR_STRUCT) &&
        h->value.value.s.sdef == site->sdef) {
      *hv = h;
      return site->routine;
    }
  }
  return nullptr;
}

// Where the running decoded activation stands before a step that may raise
// an error: the stored instruction and the operand-stack top the stored form
// would have there, for the error jump leaving it.
struct DecodedPos {
  UCHAR *pc;
  KWO_VARIABLE **sp;
};
DecodedPos g_decoded_pos;
// The position where the last error jump left a decoded activation.
DecodedPos g_decoded_thrown;

// Where the decoded form hands back to the stored form: the instruction to
// run next, the operand-stack top, and whether a round of a loop starts
// there (to be polled).
struct DecodedExit {
  UCHAR *pc;
  KWO_VARIABLE **sp;
  bool round;
  bool unwound;  // a built-in routine unwound the frames (EXIT): the activation leaves
};

DecodedExit decoded_loop(DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp, void *const **table);


// FOR step without an increment on a LONG, LONG64 or INT variable kept in
// place; answers false when the general step must run.
template <class T>
inline bool for_step_plain(KWO_VARIABLE *var, UCHAR *init, bool *go) {
  T v, lim;
  std::memcpy(&v, &var->value, sizeof v);
  std::memcpy(&lim, init + 24, sizeof lim);
  *go = v < lim;
  using U = std::make_unsigned_t<T>;
  v = (T)(U)((U)v + (U)1);
  std::memcpy(&var->value, &v, sizeof v);
  return true;
}

// The step of a FOR loop set up by init (no increment) on its variable var,
// when that is a scalar of the loop's type, INT, LONG or LONG64; *go tells
// whether another round runs. False when the general step must run.
inline __attribute__((always_inline)) bool for_step_var(KWO_VARIABLE *var, UCHAR *init, bool *go) {
  int t = init[3];
  return !(var->flags & VAR_NOT_SCALAR) && var->type == t &&
         ((t == TYP_LONG && for_step_plain<int32_t>(var, init, go)) ||
          (t == TYP_LONG64 && for_step_plain<int64_t>(var, init, go)) ||
          (t == TYP_INT && for_step_plain<int16_t>(var, init, go)));
}

// The decoded FOR step without an increment on a local loop variable of
// type T (type code TC) kept in place, as the stored step takes it; *go
// tells whether another round runs. False (nothing done) when the set-up is
// not of that type or the variable is no longer a plain scalar of it.
template <class T, int TC>
inline __attribute__((always_inline)) bool for_step_typed(UCHAR *init, char *dloc, uint64_t dlim, bool *go) {
  uint32_t head;
  int64_t off;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + 16, 8);
  // Bytes 0 to 3: the set-up without increment, a local variable, ascending
  // (always, without increment), the loop's type.
  if (__builtin_expect(head != ((uint32_t)OP_FOR_INIT | 0x10100u | ((uint32_t)TC << 24)) || (uint64_t)off >= dlim, 0))
    return false;
  auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  // (The variable's type and flags bytes: the loop's type and none.)
  uint16_t tf;
  std::memcpy(&tf, var, 2);
  if (__builtin_expect(tf != TC, 0)) return false;
  T v, lim;
  std::memcpy(&v, &var->value, sizeof v);
  std::memcpy(&lim, init + 24, sizeof lim);
  if constexpr (std::is_floating_point_v<T>) {
    *go = std::isgreaterequal(lim - v, (T)1);
    v = (T)(v + (T)1);
  } else {
    *go = v < lim;
    using U = std::make_unsigned_t<T>;
    v = (T)(U)((U)v + (U)1);
  }
  std::memcpy(&var->value, &v, sizeof v);
  return true;
}

// The decoded kind of the FOR step without increment for a loop of type t,
// D_EXIT for the types the stored step takes.
inline int for_step_kind(int t) {
  switch (t) {
    case TYP_LONG: return D_FOR_LONG;
    case TYP_LONG64: return D_FOR_LONG64;
    case TYP_INT: return D_FOR_INT;
    case TYP_DOUBLE: return D_FOR_DOUBLE;
    case TYP_FLOAT: return D_FOR_FLOAT;
    default: return D_EXIT;
  }
}

// "x = l op r" or "x op= r" of a D_ARITH entry on scalars of type T (type
// code TC) without flags (r may be a constant of the code), x one of them
// or a cell already of that type: the result goes into x in place, as the
// general operator and the store give it (integers wrap). False (nothing
// done) for other types, flags or operators; D_ARITH's general way gives x
// its type the first time. With Add, the entry is known to be "x += y" on
// locals.
template <class T, int TC, bool Add = false>
inline __attribute__((always_inline)) bool arith_in_place(const DIns *dp, char *dloc) {
  auto *l = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
  // (With Add, x is l.)
  auto *x = Add ? l : reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
  // (A constant's cell lies unaligned in the code: read by bytes.)
  const UCHAR *rc = Add || !dp->rk ? reinterpret_cast<const UCHAR *>(dloc + dp->o2) : dp->rk;
  uint16_t lt, rt, xt = TC;
  std::memcpy(&lt, l, 2);
  std::memcpy(&rt, rc, 2);
  if (!Add) {
    rt &= (uint16_t)~(VAR_CONSTANT << 8);
    std::memcpy(&xt, x, 2);
  }
  if (__builtin_expect(lt != TC || rt != TC || xt != TC, 0)) return false;
  T a, b, v;
  std::memcpy(&a, &l->value, sizeof a);
  std::memcpy(&b, rc + offsetof(KWO_VARIABLE, value), sizeof b);
  // (Additions first: the commonest operator is tested first.)
  const int op = dp->op;
  if (Add || __builtin_expect(op == OP_ADD, 1)) {
    if constexpr (std::is_floating_point_v<T>) v = a + b;
    else v = wrap_op<T>(OP_ADD, a, b);
  } else if (op == OP_SUB) {
    if constexpr (std::is_floating_point_v<T>) v = a - b;
    else v = wrap_op<T>(OP_SUB, a, b);
  } else if (op == OP_MUL) {
    if constexpr (std::is_floating_point_v<T>) v = a * b;
    else v = wrap_op<T>(OP_MUL, a, b);
  } else if (std::is_floating_point_v<T> && op == OP_DIV) {
    v = a / b;
  } else {
    return false;
  }
  std::memcpy(&x->value, &v, sizeof v);
  return true;
}

// The decoded kind D_ARITH entry e takes for a left operand of type t,
// D_ARITH itself for the others.
inline int arith_kind(const DIns *e, int t) {
  switch (t) {
    case TYP_LONG: return e->op == OP_ADD && !e->rk && e->ox == e->o1 ? D_ADD_LONG : D_ARITH_LONG;
    case TYP_LONG64: return D_ARITH_LONG64;
    case TYP_INT: return D_ARITH_INT;
    case TYP_DOUBLE: return D_ARITH_DOUBLE;
    case TYP_FLOAT: return D_ARITH_FLOAT;
    default: return D_ARITH;
  }
}

// The value of an inline operator that replaces its operands lv and rv: a
// left operand that is a temporary holding a plain number (the inline path
// took it) becomes the result in place, as freeing it and taking a cell would
// hand back the same kind of cell.
inline KWO_VARIABLE *quick_result(KWO_VARIABLE *lv, KWO_VARIABLE *rv, const Quick &q) {
  KWO_VARIABLE *t;
  if ((lv->flags & ~VAR_BOOLEAN) == VAR_TEMPORARY) {
    if (rv != lv) free_temp(rv);
    t = lv;
    t->flags = VAR_TEMPORARY;
    t->flags2 = 0;
  } else {
    free_temp(lv);
    if (rv != lv) free_temp(rv);
    t = kwo_temp::gettmp();
  }
  store_scalar(t, q);
  return t;
}

// x = value for a numeric scalar temporary and a plain variable x: the value
// moves in. False (nothing done) for every other assignment.
inline bool assign_quick(KWO_VARIABLE *value, KWO_VARIABLE *target) {
  if ((value->flags & ~VAR_BOOLEAN) != VAR_TEMPORARY || !plain_number(value->type) || !plain_target(target))
    return false;
  *target = *value;
  target->flags2 = 0;
  target->flags = value->flags & VAR_BOOLEAN;
  kwo_temp::freetmp(value);
  return true;
}

// Byte size of an element of the numeric types whose elements the decoded
// form reads and stores by scalar subscripts; 0 for the others.
constexpr size_t plain_element_size(int t) {
  switch (t) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_LONG64: case TYP_ULONG64: case TYP_DOUBLE: return 8;
    default: return 0;
  }
}

// The element of array var that k (1 or 2) scalar integer subscripts at
// first select, all of them in range, into *off; false for anything else
// (other types, negative or out-of-range values, a pair on an array that
// has not two dimensions), which the general path decides and reports.
inline bool plain_element_offset(const KWO_VARIABLE *var, KWO_VARIABLE *const *first, int k, int64_t *off) {
  const KWO_ARRAY *arr = var->value.arr;
  if (k == 2 && arr->n_dim != 2) return false;
  int64_t o = 0, stride = 1;
  for (int i = 0; i < k; i++) {
    const KWO_VARIABLE *s = first[i];
    if (s->flags & (VAR_NOT_SCALAR | VAR_NULL)) return false;
    int64_t ix;
    switch (s->type) {
      case TYP_LONG: ix = s->value.l; break;
      case TYP_INT: ix = s->value.i; break;
      case TYP_LONG64: ix = s->value.l64; break;
      case TYP_BYTE: ix = s->value.c; break;
      case TYP_UINT: ix = s->value.ui; break;
      case TYP_ULONG: ix = s->value.ul; break;
      default: return false;
    }
    int64_t bound = k == 1 ? arr->n_elts : arr->dim[i];
    if ((uint64_t)ix >= (uint64_t)bound) return false;
    o += ix * stride;
    stride *= bound;
  }
  *off = o;
  return true;
}

// Frees the k subscripts at first that are temporaries (one pushed twice
// once).
inline void free_subscripts(KWO_VARIABLE **first, int k) {
  free_temp(first[0]);
  if (k == 2 && first[1] != first[0]) free_temp(first[1]);
}

// a[i] or a[i, j] of a numeric array (not a temporary) by k scalar integer
// subscripts in range under the operand-stack top sp, the element pushed as
// a temporary of its type in their place: the new top, or null (nothing
// done) for any other subscript. (Out of line: the decoded loop's other
// entries keep their registers.)
__attribute__((noinline)) KWO_VARIABLE **element_fetch_quick(UCHAR *at, KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *var = sp[0];
  KWO_VARIABLE **first = sp - k;
  size_t sz;
  int64_t off;
  if ((var->flags & ~(VAR_CONSTANT | VAR_DYNAMIC)) != VAR_ARRAY || !(sz = plain_element_size(var->type)) ||
      !plain_element_offset(var, first, k, &off))
    return nullptr;
  KWO_InterpSP = sp;
  if (!kwo_temp::g_free) g_decoded_pos = {at, sp};
  KWO_VARIABLE *t = kwo_temp::gettmp();
  t->type = var->type;
  t->flags = VAR_TEMPORARY;
  std::memcpy(&t->value, var->value.arr->data + off * (int64_t)sz, sz);
  free_subscripts(first, k);
  *first = t;
  return first;
}

// a[i] = x or a[i, j] = x, x a scalar of the numeric array's type: the new
// top, or null (nothing done) for any other store.
__attribute__((noinline)) KWO_VARIABLE **element_store_quick(KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *target = sp[0], *value = sp[-1];
  KWO_VARIABLE **first = sp - 1 - k;
  size_t sz;
  int64_t off;
  if ((target->flags & ~VAR_DYNAMIC) != VAR_ARRAY || value->type != target->type ||
      (value->flags & (VAR_NOT_SCALAR | VAR_NULL)) || !(sz = plain_element_size(target->type)) ||
      !plain_element_offset(target, first, k, &off))
    return nullptr;
  std::memcpy(target->value.arr->data + off * (int64_t)sz, &value->value, sz);
  free_temp(value);
  free_subscripts(first, k);
  return first - 1;
}

// The usual round of a FOREACH loop (no key variable) over a plain numeric
// array of 1 to 8 byte elements into a local element variable that holds
// the previous element: the key in the set-up instruction moves on and the
// next element goes in, and the element variable is the answer. Null
// (nothing done) for every other step, which kwo_op::foreach_next_quick and
// the stored form take. Size 0 takes any of the plain types; Size 1 to 8
// only elements of type want (of that size).
static_assert(std::endian::native == std::endian::little, "the FOREACH round reads bytes in pairs and fours");
static_assert(sizeof(KWO_ALLTYPES) == 16, "the FOREACH round writes a scalar value as two eight-byte halves");
// plain_element_size by type byte, for the round (a table of bytes, no range test).
constexpr auto kForeachEltSize = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) t[(size_t)i] = (uint8_t)plain_element_size(i);
  return t;
}();
template <int Size>
inline KWO_VARIABLE *foreach_step_usual(UCHAR *init, char *dloc, uint64_t dlim, unsigned want = 0) {
  int64_t off, k;
  uint32_t head;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + 16, 8);
  std::memcpy(&k, init + 48, 8);
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, 24));
  // Bytes 0 to 2: the keyless set-up, a local element variable, no flag but
  // the hidden copy's.
  if ((head & 0xfeffffu) != ((uint32_t)OP_FOREACH_INIT | 0x100u) || init[40] != TYP_LONG64 || (uint64_t)off >= dlim)
    return nullptr;
  auto *elem = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  // The type and flags bytes of both cells at once: the element a scalar of
  // the array's type (no flags), the collection an array of plain numbers.
  uint16_t et, ct;
  std::memcpy(&et, elem, 2);
  std::memcpy(&ct, coll, 2);
  if ((Size ? et != want : et > 0xff) ||
      (ct & (uint16_t)(((VAR_NOT_SCALAR | VAR_BOOLEAN) << 8) | 0xff)) != (uint16_t)((VAR_ARRAY << 8) | et))
    return nullptr;
  const KWO_ARRAY *arr = coll->value.arr;
  if ((uint64_t)k + 1 >= (uint64_t)arr->n_elts) return nullptr;
  k++;
  const UCHAR *d = arr->data;
  uint64_t v;
  // (COMPLEX and DCOMPLEX, 8 and 16 bytes of two parts, are the out-of-line
  // step's.)
  switch (Size ? Size : kForeachEltSize[et]) {
    case 4: { uint32_t x; std::memcpy(&x, d + 4 * k, 4); v = x; break; }
    case 8: std::memcpy(&v, d + 8 * k, 8); break;
    case 2: { uint16_t x; std::memcpy(&x, d + 2 * k, 2); v = x; break; }
    case 1: v = d[k]; break;
    default: return nullptr;
  }
  const uint64_t zero = 0;
  std::memcpy(&elem->value, &v, 8);
  std::memcpy(reinterpret_cast<char *>(&elem->value) + 8, &zero, 8);
  std::memcpy(init + 48, &k, 8);
  return elem;
}

// The round a FOREACH loop takes after one over elements of type t.
inline DecodedKind foreach_sized_round(int t) {
  switch (kForeachEltSize[(UCHAR)t]) {
    case 1: return D_FOREACH_ROUND1;
    case 2: return D_FOREACH_ROUND2;
    case 4: return D_FOREACH_ROUND4;
    default: return D_FOREACH_ROUND8;
  }
}

// Decoded callers one activation keeps waiting for their callee's RETURN;
// deeper calls run stored.
constexpr int kDecodedDepth = 128;

// The stand-in result a fused RETURN hands to the common return, which takes
// a constant back as it is; its value is never read (the entry keeps the
// value itself), so that code run while the locals go may use it too.
KWO_VARIABLE g_return_cell = {TYP_LONG, VAR_CONSTANT, 0, {}};

// The cell an operand of a fused call or return shape names (operand k, at
// entry dp[k]); null for a local outside the frame, which the push entries
// leave to the stored form.
inline KWO_VARIABLE *fused_operand(const DIns *dp, int k, uint32_t o, KWO_FRAME *df, char *dloc, uint64_t dlim) {
  // (Tests in a row, parameters first: fewer steps than a jump table.)
  unsigned src = (dp->argc >> (2 * k)) & 3;
  if (src == kwo_decoded::SRC_PARAM) return (int32_t)o < df->n_params ? df->params[o] : &df->locals[o];
  if (src == kwo_decoded::SRC_LOCAL) return o < dlim ? reinterpret_cast<KWO_VARIABLE *>(dloc + o) : nullptr;
  return const_cell(dp[k].at + (int32_t)o);
}

// The value of SELF.name (the tag fetch at dp->init, its index last found
// in dp->ox) copied into *tv when the one-step fetch would take it and it
// is a number held in the cell alone; false otherwise (nothing done).
// dp->msite holds the object's instance definition the index was found in
// and the lookup generation then: that definition stays as it is until a
// session reset, which moves the generation, so the index needs no test
// while both are the same. (A structure SELF was assigned is looked at
// each time: an anonymous definition may be freed and another made at its
// address.)
inline bool self_tag_scalar(KWO_VARIABLE *self, DIns *dp, KWO_VARIABLE *tv) {
  KWO_VARIABLE *sv = kwo_struct::quick_holder(self);
  if (!sv) return false;
  KWO_STRUCTDEF *def = sv->value.s.sdef;
  KWO_STRUCTDEF_TAG *t;
  if (def == dp->msite.sdef && dp->msite.generation == kwo_method_generation) {
    t = &def->tags[dp->ox];
  } else {
    // (The scan may move the index even when it fails: the definition it
    // was found in is forgotten first.)
    dp->msite.sdef = nullptr;
    auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->init + 1, 8));
    t = kwo_struct::scalar_tag(def, id, reinterpret_cast<int32_t *>(&dp->ox));
    if (!t) return false;
    if (self->type == TYP_OBJREF) dp->msite = {def, nullptr, kwo_method_generation, false};
  }
  const UCHAR *src = sv->value.s.arr->data + t->offset;
  std::memset(tv, 0, sizeof *tv);
  switch (t->var.type) {
    case TYP_BYTE: std::memcpy(&tv->value, src, 1); break;
    case TYP_INT: case TYP_UINT: std::memcpy(&tv->value, src, 2); break;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: std::memcpy(&tv->value, src, 4); break;
    case TYP_LONG64: case TYP_ULONG64: case TYP_DOUBLE: std::memcpy(&tv->value, src, 8); break;
    default: return false;
  }
  tv->type = t->var.type;
  tv->flags = (UCHAR)(t->var.flags & VAR_BOOLEAN);
  return true;
}

// The RETURN of a value made here may take the common return into a
// decoded caller waiting to store it in a local (back): the checks of the
// RETURN entry and those of the common return (which then takes a constant
// result back as it is). A caller that goes on with the value in an
// expression takes the stored RETURN's temporary, which costs less there.
// A frame with a caller waiting here (depth) was made by D_call or D_method:
// it has a caller whose resume point that call set, and is not the main frame.
inline bool return_value_direct(const KWO_FRAME *f, DIns *const *waiting, int depth) {
  uint32_t fl = f->routine->flags;
  return depth && waiting[depth - 1]->kind == kwo_decoded::D_STORE_RESULT && (fl & PROBLK_F_FUNCTION) && !(fl & PROBLK_F_PROFILED) &&
         !kwo_frame::frame_return_held(f) && !kwo_frame::frame_has_rare(f) &&
         // still in the segment current at the frame's entry
         f->sp_base >= KWO_InterpStackCurrent->base && f->sp_base <= KWO_InterpStackCurrent->end;
}

// A returned scalar the caller does not store at once: the temporary the
// stored RETURN hands back, in place of the cell at the top.
inline KWO_VARIABLE **return_value_temp(KWO_VARIABLE **sp, const Quick &q, UCHAR *npc) {
  --sp;
  KWO_InterpSP = sp;
  if (!kwo_temp::g_free) g_decoded_pos = {npc, sp};
  KWO_VARIABLE *t = kwo_temp::gettmp();
  t->flags = VAR_TEMPORARY;
  t->flags2 = 0;
  store_scalar(t, q);
  *++sp = t;
  KWO_InterpSP = sp;
  return sp;
}


// The first two bytes of a boundary's stored instruction as its entry last
// passed them (in the entry's ox): its opcode, no breakpoint, and the
// executed bit set.
__attribute__((noinline)) bool line_settle(DIns *e) {
  UCHAR *s = e->at;
  if (s[0] != e->op) return false;
  s[1] |= 0x1;
  uint16_t w;
  std::memcpy(&w, s, 2);
  e->ox = w;
  return true;
}

// Marks the boundary at e executed: false when its opcode changed (a
// breakpoint set since). Anything else that changes those bytes (the
// executed bit cleared by a coverage reset) takes line_settle again.
inline bool line_passed(DIns *e) {
  uint16_t w;
  std::memcpy(&w, e->at, 2);
  return __builtin_expect(w == e->ox, 1) || line_settle(e);
}

// Runs the decoded form from dp in frame df on the operand stack at sp until
// it hands back. Without dp, answers the handler table through *table.
__attribute__((noinline)) DecodedExit decoded_loop(DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp, void *const **table) {
  static void *const handlers[D_KINDS] = {&&D_exit,     &&D_line,       &&D_line2,       &&D_arith,      &&D_add_long, &&D_for_next,
                                          &&D_push_local, &&D_push_param, &&D_push_const, &&D_binop,  &&D_cmp_jump,
                                          &&D_jump,     &&D_assign,     &&D_call,       &&D_method,  &&D_tag_fetch,
                                          &&D_return,   &&D_syscall,    &&D_subscript,   &&D_subscript_store,
                                          &&D_swap,     &&D_foreach_next, &&D_foreach_round, &&D_push_call, &&D_op_call,
                                          &&D_store_result, &&D_return_op, &&D_cmp_jump_ops, &&D_return_tag_op, &&D_for_long,
                                          &&D_for_long64, &&D_for_int,  &&D_for_double, &&D_for_float, &&D_for_step,
                                          &&D_arith_long, &&D_arith_long64, &&D_arith_double, &&D_arith_int, &&D_arith_float,
                                          &&D_foreach_round1, &&D_foreach_round2, &&D_foreach_round4, &&D_foreach_round8};
  if (!dp) {
    *table = handlers;
    return {nullptr, nullptr, false};
  }
  // Forms made in another generation are not entered: their routines may
  // have changed or gone since.
  const uint64_t gen = kwo_method_generation;
  DIns *waiting[kDecodedDepth];
  int depth = 0;
  PROBLK *callee;  // the routine whose frame a call made, its first instruction
  UCHAR *callee_pc;
  // A value returned by a fused RETURN, and its RETURN's entry.
  Quick rq;
  DIns *ret;
  char *dloc;
  uint64_t dlim;
#define KWO_DFRAME() (dloc = reinterpret_cast<char *>(df->locals), dlim = (uint64_t)df->n_locals * sizeof(KWO_VARIABLE))
#define KWO_DNEXT() goto *dp->h
#define KWO_DLEAVE(p) return DecodedExit{(p), sp, false}
  KWO_DFRAME();
  KWO_DNEXT();
  D_exit:
    // Back to the stored form at the instruction this entry stands for.
    KWO_DLEAVE(dp->at);
  D_line:
    // A statement boundary with nothing to answer (a breakpoint set since
    // would have changed the stored opcode).
    if (__builtin_expect(KWO_InterpRunState == 0 && KWO_InterpCheckFPE == 0 && !timers_pending() && line_passed(dp), 1)) {
      df->statement = dp->at;
      dp = dp->after;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_line2: {
    // Two boundaries in a row (dp[1] is the second one's own entry).
    if (__builtin_expect(KWO_InterpRunState == 0 && KWO_InterpCheckFPE == 0 && !timers_pending() && line_passed(dp) &&
                         line_passed(dp + 1), 1)) {
      df->statement = dp[1].at;
      dp += 2;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_add_long:
    // D_ARITH that saw "x += y" on LONG locals.
    if (arith_in_place<int32_t, TYP_LONG, true>(dp, dloc)) {
      dp = dp->after;
      KWO_DNEXT();
    }
    goto D_arith;
  // The types the FOR steps and the arithmetic entries are made for.
#define KWO_DTYPES(X) X(long, int32_t, TYP_LONG) X(long64, int64_t, TYP_LONG64) X(int, int16_t, TYP_INT) \
  X(double, double, TYP_DOUBLE) X(float, float, TYP_FLOAT)
#define KWO_DARITH(name, T, TC)                  \
  D_arith_##name:                                \
    if (arith_in_place<T, TC>(dp, dloc)) {       \
      dp = dp->after;                            \
      KWO_DNEXT();                               \
    }                                            \
    goto D_arith;
  KWO_DTYPES(KWO_DARITH)
#undef KWO_DARITH
  D_arith: {
    // "x = a op b" or "x op= b" on locals (b may be a constant) of one
    // arithmetic type: the entry for the left operand's type runs from now on
    // (when it refuses, the general way here).
    auto *l = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
    void *quick = handlers[arith_kind(dp, l->type)];
    if (quick != dp->h && quick != handlers[D_ARITH]) {
      dp->h = quick;
      KWO_DNEXT();
    }
    auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
    KWO_VARIABLE rc;
    const KWO_VARIABLE *r = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o2);
    if (dp->rk) {
      std::memcpy(&rc, dp->rk, sizeof rc);
      if (rc.flags & ~VAR_CONSTANT) KWO_DLEAVE(dp->at);
      rc.flags = 0;
      r = &rc;
    }
    if (plain_target(x) && same_type_arith(dp->op, l, r, x)) {
      dp += dp->next;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_for_next: {
    // The first round: the step made for the loop's type runs from now on
    // (a set-up of another type made since comes back here); the other
    // types and an entry that saw its own type refused take the stored step.
    UCHAR *init = dp->init;
    if (init[0] == OP_FOR_INIT && init[1] == 1) {
      int k = for_step_kind(init[3]);
      if (k != D_EXIT && dp->h != handlers[k]) {
        dp->h = handlers[k];
        KWO_DNEXT();
      }
    }
    KWO_DLEAVE(dp->at);
  }
  // A round that goes on polls for an interrupt or a timer (every round, or
  // every few rounds of a body that runs in bounded time); when it starts
  // past the body's settled statement boundary (dp->go), that boundary has
  // passed in this activation, and nothing since could set a breakpoint or
  // the floating-point check.
#define KWO_DROUND(len)                                                                      \
  do {                                                                                       \
    if (__builtin_expect(--dp->o1 == 0, 0)) {                                                \
      dp->o1 = dp->o2;                                                                       \
      if (__builtin_expect((KWO_InterpRunState | timer_fired_hint()) != 0, 0))               \
        return {dp->init + (len), sp, true};                                                 \
    }                                                                                        \
    dp = dp->go;                                                                             \
    KWO_DNEXT();                                                                             \
  } while (0)
// The branch of a comparison made in q: on past the sequence when true, else
// to the target; a jump back to the loop's own entries or before (target at
// most back) polls for an interrupt or a timer.
#define KWO_DBRANCH(q, back)                                                               \
  do {                                                                                     \
    if ((q).bits) {                                                                        \
      dp = dp->after;                                                                      \
      KWO_DNEXT();                                                                         \
    }                                                                                      \
    if (dp->target <= (back) && __builtin_expect((KWO_InterpRunState | timer_fired_hint()) != 0, 0)) \
      return {dp[dp->target].at, sp, true};                                                \
    dp += dp->target;                                                                      \
    KWO_DNEXT();                                                                           \
  } while (0)
#define KWO_DFOR(name, T, TC)                                               \
  D_for_##name: {                                                           \
    bool go;                                                                \
    if (!for_step_typed<T, TC>(dp->init, dloc, dlim, &go)) goto D_for_next; \
    if (__builtin_expect(go, 1)) KWO_DROUND(KWO_LEN_FOR_INIT);              \
    dp = dp->after;                                                         \
    KWO_DNEXT();                                                            \
  }
  KWO_DTYPES(KWO_DFOR)
#undef KWO_DFOR
#undef KWO_DTYPES
  D_for_step: {
    // The step with an increment, on a local variable of the loop's type:
    // the stored step's own arithmetic, out of line.
    UCHAR *init = dp->init;
    int64_t off;
    std::memcpy(&off, init + 16, 8);
    if (init[0] == OP_FOR_INIT_STEP && init[1] == 1 && (uint64_t)off < dlim) {
      auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
      uint16_t tf;
      std::memcpy(&tf, var, 2);
      if (tf == init[3]) {
        if (!kwo_op::for_step_typed(init, var)) {
          dp += dp->next;
          KWO_DNEXT();
        }
        KWO_DROUND(KWO_LEN_FOR_INIT_STEP);
      }
    }
    KWO_DLEAVE(dp->at);
  }
#undef KWO_DROUND
  D_push_local:
    // A cell of the frame's own (others are found by the stored form).
    if (dp->o1 < dlim) {
      *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_push_param: {
    uint32_t n = dp->o1;
    *++sp = (int32_t)n < df->n_params ? df->params[n] : &df->locals[n];
    dp++;
    KWO_DNEXT();
  }
  D_push_const:
    *++sp = const_cell(dp->at + (int32_t)dp->o1);
    dp++;
    KWO_DNEXT();
  D_binop: {
    KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
    Quick q;
    if (scalar_binop_fast(dp->op, lv, rv, &q)) {
      KWO_InterpSP = sp;
      if (!kwo_temp::g_free) g_decoded_pos = {dp->at, sp};
      *--sp = quick_result(lv, rv, q);
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_cmp_jump: {
    // The comparison's BYTE 0 or 1 is true under either truth rule, so no
    // value is made.
    KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
    Quick q;
    if (scalar_binop_fast(dp->op, lv, rv, &q)) {
      free_temp(lv);
      if (rv != lv) free_temp(rv);
      sp -= 2;
      KWO_DBRANCH(q, 1);
    }
    KWO_DLEAVE(dp->at);
  }
  D_jump:
    if (dp->target <= 0 && __builtin_expect((KWO_InterpRunState | timer_fired_hint()) != 0, 0))
      return {dp[dp->target].at, sp, true};
    dp += dp->target;
    KWO_DNEXT();
  D_assign:
    if (assign_quick(sp[-1], sp[0])) {
      sp -= 2;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_call: {
    // As the stored form's call of a compiled routine; the callee goes on
    // here when it has a decoded form.
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && *seg->end != nullptr) KWO_DLEAVE(dp->at);
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    KWO_InterpFunctionCall = dp->fn;
    // set_sysrtn(nullptr): the running frame is df here.
    g_current_sysrtn = nullptr;
    df->sysrtn = nullptr;
    UCHAR *npc = dp[1].at;
    PROBLK *r = dp->callee;
    KWO_VARIABLE **nsp = dp->planned ? kwo_frame::call_planned(r, dp->at, &npc, sp, dp->fn)
                                     : kwo_frame::call_plain(r, dp->argc, &npc, sp, dp->fn, false);
    if (!nsp) KWO_DLEAVE(dp->at);
    sp = nsp;
    callee = r;
    callee_pc = npc;
    goto D_callee;
  }
  D_method: {
    // As the stored form's method call on a variable holding a live object
    // whose class's compiled method is in the lookup cache: a getter answers
    // at once, any other method gets its frame.
    const int argc = dp->argc;
    KWO_VARIABLE **base = sp - argc + 1;
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    KWO_HEAPVAR *hv = nullptr;
    PROBLK *r = site_method(&dp->msite, base[0], &hv);
    if (!r) {
      r = site_method_slow(&dp->msite, base[0], static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at, KWO_OFF_CALL_RTN)),
                           dp->fn, &hv);
      // (The first use of a restored object may have run its code; the
      // guess runs none.)
      if (!r || kwo_method_generation != gen) KWO_DLEAVE(dp->at);
    }
    // The stack's overflow guard, as the stored form's call tests it.
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && *seg->end != nullptr) KWO_DLEAVE(dp->at);
    KWO_InterpFunctionCall = dp->fn;
    if (dp->msite.getter_shape && argc == 1 && dp->fn && getter_call(r, hv, sp)) {
      set_sysrtn(nullptr);
      dp++;
      KWO_DNEXT();
    }
    UCHAR *npc = dp[1].at;
    KWO_VARIABLE **nsp = method_frame(r, argc, &npc, sp, dp->fn, hv);
    if (!nsp) KWO_DLEAVE(dp->at);
    sp = nsp;
    callee = r;
    callee_pc = npc;
    goto D_callee;
  }
  D_callee: {
    // The callee's frame is made: it goes on in its decoded form.
    if (kwo_method_generation != gen || depth == kDecodedDepth) KWO_DLEAVE(callee_pc);
    KWO_FRAME *nf = KWO_FrameCurrent;
    DIns *e = call_entry(callee, nf, &dp->cache);
    if (!e) KWO_DLEAVE(callee_pc);
    waiting[depth++] = dp->after;
    df = nf;
    KWO_DFRAME();
    dp = e;
    KWO_DNEXT();
  }
  D_tag_fetch:
    // v.name in one step, as the stored form takes it.
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    if (UCHAR *next = kwo_property_store_pending ? nullptr : kwo_tag_fetch_quick(dp->at, sp)) {
      // A temporary structure freed there may have run code.
      if (next != dp[dp->next].at || kwo_method_generation != gen) KWO_DLEAVE(next);
      dp += dp->next;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_syscall: {
    // As the stored form's call of a built-in routine, which may run code
    // (compile, make objects, call back) or move the frame's locals.
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && *seg->end != nullptr) KWO_DLEAVE(dp->at);
    g_decoded_pos = {dp->at, sp};
    KWO_InterpFunctionCall = dp->fn;
    // (A copy: the operand position taken by address would live in memory
    // for the whole loop.)
    KWO_VARIABLE **csp = sp;
    bool returned = sysrtn_call(csp, dp->sysrtn, dp->argc, dp->argk, dp->fn, dp[1].at);
    sp = csp;
    if (!returned) return {nullptr, sp, false, true};
    if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(dp[1].at);
    KWO_DFRAME();
    dp++;
    KWO_DNEXT();
  }
  D_subscript:
    if (KWO_VARIABLE **nsp = element_fetch_quick(dp->at, sp, dp->argc)) {
      sp = nsp;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_subscript_store:
    if (KWO_VARIABLE **nsp = element_store_quick(sp, dp->argc)) {
      sp = nsp;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_swap:
    std::swap(sp[0], sp[-1]);
    dp++;
    KWO_DNEXT();
  D_foreach_next: {
    // A round over a plain numeric array that goes on; the last round's
    // step and every other collection are the stored form's.
    UCHAR *init = dp->init;
    if (foreach_step_usual<0>(init, dloc, dlim) || kwo_op::foreach_next_quick(init, dloc, dlim)) {
      if (__builtin_expect((KWO_InterpRunState | timer_fired_hint()) != 0, 0))
        return {init + KWO_LEN_FOREACH_INIT, sp, true};
      dp += dp->target;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_push_call: {
    // The trailing local arguments pushed (their cells are within every
    // frame the form runs in), then the call's own entry.
    const int k = dp->argc;
    *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
    if (k > 1) {
      *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o2);
      if (k > 2) *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
    }
    dp += k;
    goto D_call;
  }
  D_store_result: {
    // "x = " of the call's result (the push of x and the store).
    if (dp->o1 < dlim) {
      auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
      if (assign_quick(sp[0], x)) {
        sp--;
        dp = dp->after;
        KWO_DNEXT();
      }
      *++sp = x;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_cmp_jump_ops: {
    // The comparison of two operands and its branch, nothing pushed.
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    Quick q;
    if (lv && rv && scalar_binop_fast(dp->op, lv, rv, &q)) KWO_DBRANCH(q, 3);
    if (!lv) KWO_DLEAVE(dp->at);
    // The pushes and the comparison's own entries.
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
  D_return_op: {
    // RETURN, l op r.
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    if (lv && rv && return_value_direct(df, waiting, depth) && scalar_binop_fast(dp->op, lv, rv, &rq)) {
      ret = dp + dp->target;
      goto D_return_value;
    }
    if (!lv) KWO_DLEAVE(dp->at);
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
  D_return_tag_op: {
    // RETURN, self.name op v (or v op self.name): the tag read in place
    // as the one-step fetch reads it, no temporary made for it.
    const bool left = (dp->argc & kwo_decoded::kTagLeft) != 0, stacked = (dp->argc & kwo_decoded::kTagStack) != 0;
    KWO_VARIABLE *ov = stacked ? sp[0]
                       : left  ? fused_operand(dp, 4, dp->o1, df, dloc, dlim)
                               : fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *self = df->n_params > 0 ? df->params[0] : &df->locals[0];
    KWO_VARIABLE tv;
    if (ov && !kwo_property_store_pending && self_tag_scalar(self, dp, &tv) && return_value_direct(df, waiting, depth) &&
        (left ? scalar_binop_fast(dp->op, &tv, ov, &rq) : scalar_binop_fast(dp->op, ov, &tv, &rq))) {
      if (stacked) {
        free_temp(ov);
        sp--;
      }
      ret = dp + dp->target;
      goto D_return_value;
    }
    // The first push's own entry, then the others one by one.
    if (left || stacked) {
      *++sp = self;
    } else {
      if (!ov) KWO_DLEAVE(dp->at);
      *++sp = ov;
    }
    dp++;
    KWO_DNEXT();
  }
  D_return_value: {
    // The common return of a constant in place of rq; the caller that
    // stores the result in a local takes rq, one that does not (it left
    // for the stored form) the stored RETURN's temporary.
    KWO_FRAME *c = KWO_FrameCaller(df);
    *++sp = &g_return_cell;
    KWO_InterpSP = sp;
    g_decoded_pos = {ret->at, sp};
    UCHAR *npc = nullptr;
    sp = kwo_frame::return_plain(&npc, sp, 0);
    DIns *back = waiting[--depth];
    df = KWO_FrameCurrent;
    // Freeing the locals may have run code (an object's CLEANUP).
    if (kwo_method_generation != gen || df != c || back->at != npc || (df->routine->flags & PROBLK_F_PROFILED)) {
      sp = return_value_temp(sp, rq, npc);
      KWO_DLEAVE(npc);
    }
    KWO_DFRAME();
    // (back is a D_STORE_RESULT: return_value_direct saw it waiting.)
    if (back->o1 < dlim) {
      auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + back->o1);
      if (plain_target(x)) {
        store_scalar(x, rq);
        x->flags = 0;
        x->flags2 = 0;
        sp--;
        dp = back->after;
        KWO_DNEXT();
      }
    }
    sp = return_value_temp(sp, rq, npc);
    dp = back;
    KWO_DNEXT();
  }
  D_foreach_round: {
    // The same round, and the body's first statement boundary with it when
    // that has nothing to answer (D_line's tests). Later rounds over
    // elements of the same type take the step of that size.
    UCHAR *init = dp->init;
    if (KWO_VARIABLE *elem = foreach_step_usual<0>(init, dloc, dlim)) {
      dp->op = elem->type;
      dp->h = handlers[foreach_sized_round(elem->type)];
      goto D_foreach_passed;
    }
    if (kwo_op::foreach_next_quick(init, dloc, dlim)) goto D_foreach_passed;
    KWO_DLEAVE(dp->at);
  }
  // The sized rounds, one entry per element size.
#define KWO_DFOREACH_SIZED(n)                                                      \
  D_foreach_round##n:                                                              \
  if (foreach_step_usual<n>(dp->init, dloc, dlim, dp->op)) goto D_foreach_passed; \
  goto D_foreach_unsized;
  KWO_DFOREACH_SIZED(1)
  KWO_DFOREACH_SIZED(2)
  KWO_DFOREACH_SIZED(4)
  KWO_DFOREACH_SIZED(8)
#undef KWO_DFOREACH_SIZED
  D_foreach_unsized:
    // Not the element type of the sized step: the general round again.
    dp->h = handlers[D_FOREACH_ROUND];
    goto D_foreach_round;
  D_foreach_passed: {
    // The round went on: into the body, past its first boundary.
    auto *body = reinterpret_cast<DIns *>(reinterpret_cast<char *>(dp) + (int32_t)dp->o1);
    UCHAR *s = body->at;
    if (__builtin_expect((KWO_InterpRunState | KWO_InterpCheckFPE | timer_fired_hint()) == 0, 1) && s[0] == body->op &&
        (s[1] & 0x1)) {
      df->statement = s;
      dp = body + 1;
      KWO_DNEXT();
    }
    if ((KWO_InterpRunState | timer_fired_hint()) != 0) return {dp->init + KWO_LEN_FOREACH_INIT, sp, true};
    dp = body;
    KWO_DNEXT();
  }
  D_return: {
    // The common return of the stored form, into a caller waiting here.
    KWO_FRAME *f = df;
    KWO_FRAME *c = KWO_FrameCaller(f);
    // (With a caller waiting here, c is set and resumes where its call left.)
    if (!depth || kwo_frame::frame_return_held(f) ||
        (dp->op != OP_RETURN && (f->routine->flags & PROBLK_F_FUNCTION)))
      KWO_DLEAVE(dp->at);
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    UCHAR *npc = nullptr;
    sp = kwo_frame::return_plain(&npc, sp, 0);
    // Freeing the locals may have run code (an object's CLEANUP).
    if (kwo_method_generation != gen) KWO_DLEAVE(npc);
    DIns *back = waiting[--depth];
    df = KWO_FrameCurrent;
    if (df != c || back->at != npc || (df->routine->flags & PROBLK_F_PROFILED)) KWO_DLEAVE(npc);
    KWO_DFRAME();
    dp = back;
    KWO_DNEXT();
  }
  D_op_call: {
    // The last argument l op r made in the staging cell, then the call's
    // own entry; its binding moves the value into the parameter at once.
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    Quick q;
    if (lv && rv && scalar_binop_fast(dp->op, lv, rv, &q)) {
      *++sp = kwo_temp::stage_scalar((UCHAR)q.type, q.bits);
      dp += 3;
      goto D_call;
    }
    if (!lv) KWO_DLEAVE(dp->at);
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
#undef KWO_DBRANCH
#undef KWO_DLEAVE
#undef KWO_DNEXT
#undef KWO_DFRAME
}

// Runs the decoded form from e in the current frame; an error jump leaving
// it hands g_decoded_pos to the stored form's loop.
inline DecodedExit run_decoded(DIns *e, KWO_VARIABLE **sp) {
  struct Active {
    DecodedPos outer = g_decoded_pos;
    Active() { ++g_decoded_active; }
    ~Active() { --g_decoded_active; }
  } active;
  g_decoded_pos = {e->at, sp};
  try {
    DecodedExit x = decoded_loop(e, KWO_FrameCurrent, sp, nullptr);
    g_decoded_pos = active.outer;
    return x;
  } catch (...) {
    DecodedPos here = g_decoded_pos;
    g_decoded_pos = active.outer;
    g_decoded_thrown = here;
    throw;
  }
}

// Runs instructions until the activation leaves.
UCHAR *run(Act &a) {
  // The program counter and the operand-stack position stay in registers:
  // the activation record gets them (KWO_SAVE) before a helper that reads or
  // moves them runs and they are taken back (KWO_LOAD) after it, and on an
  // error jump leaving the loop.
  UCHAR *pc = a.pc;
  KWO_VARIABLE **sp = a.sp;
#define KWO_SAVE() (a.pc = pc, a.sp = sp)
#define KWO_LOAD() (pc = a.pc, sp = a.sp)
  // The frequent instructions end by jumping straight to the handler of the
  // next one, so that each has its own indirect jump for the branch
  // predictor; every other instruction goes through the switch.
  void *direct[256];
  for (void *&d : direct) d = &&L_switch;
  direct[OP_PUSH_LOCAL] = &&L_push_local;
  direct[OP_PUSH_LOCAL_SHORT] = &&L_push_local_short;
  direct[OP_PUSH_PARAM] = &&L_push_param;
  direct[OP_PUSH_CONST] = &&L_push_const;
  direct[OP_ASSIGN] = &&L_assign;
  for (int o : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_POW, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_EQ, OP_NE,
                OP_LE, OP_LT, OP_GE, OP_GT, OP_MATMUL, OP_MATMUL2})
    direct[o] = &&L_binop;
  direct[OP_JUMP] = &&L_jump;
  direct[OP_JUMP_FALSE] = direct[OP_JUMP_FALSE_PRED] = &&L_jump_false;
  direct[OP_LINE] = &&L_line;
  direct[OP_LINE_FILE] = &&L_line_file;
  direct[OP_FOR_NEXT] = &&L_for_next;
  direct[OP_CALL] = &&L_call;
  direct[OP_RETURN] = direct[OP_RETURN_END] = &&L_return;
  direct[OP_POP] = direct[OP_SWITCH_END] = &&L_pop;
  direct[OP_TAGREF_BEGIN] = &&L_tagref_begin;
#define KWO_NEXT()      \
  do {                  \
    ins = pc;           \
    op = ins[0];        \
    goto *direct[op];   \
  } while (0)
  // After a jump: a backward one starts another round of a loop.
#define KWO_ROUND_POLL()                                                                  \
  do {                                                                                    \
    if (__builtin_expect((KWO_InterpRunState | timer_fired_hint()) != 0, 0)) goto L_round; \
  } while (0)
#define KWO_LOOP_POLL()                  \
  do {                                   \
    if (pc <= ins) KWO_ROUND_POLL();     \
  } while (0)
  // A push of v (l1 bytes long) followed by another push and an inline
  // operator: "x = a op b" and "x op= b" by fused_assign, the others by
  // push_binop, each as one step.
#define KWO_PUSH_BINOP(l1, v)                                                     \
  do {                                                                            \
    if (int l2 = kFuse.push_len[ins[l1]]) {                                       \
      UCHAR *q = ins + (l1) + l2;                                                 \
      UCHAR *next = nullptr;                                                      \
      bool back = false;                                                          \
      KWO_VARIABLE **t = sp;                                                      \
      if (q[0] == OP_ROTATE) {                                                    \
        next = fused_assign(ins, l1);                                             \
      } else if (kFuse.binop[q[0]]) {                                             \
        int lx = kFuse.local_len[q[2]];                                           \
        next = lx && q[2 + lx] == OP_ASSIGN ? fused_assign(ins, l1) : push_binop(ins, l1, l2, v, t, &back); \
      }                                                                           \
      if (next) {                                                                 \
        sp = t;                                                                   \
        pc = next;                                                                \
        if (back) KWO_ROUND_POLL();                                               \
        KWO_NEXT();                                                               \
      }                                                                           \
    }                                                                             \
  } while (0)
  // Runs the decoded form from entry e and goes on where it hands back; an
  // error jump leaving it takes the position it reached.
#define KWO_RUN_DECODED(e)                    \
  do {                                        \
    DecodedExit x;                            \
    try {                                     \
      x = run_decoded(e, sp);                 \
    } catch (...) {                           \
      pc = g_decoded_thrown.pc;               \
      sp = g_decoded_thrown.sp;               \
      throw;                                  \
    }                                         \
    pc = x.pc;                                \
    sp = x.sp;                                \
    if (x.unwound) {                          \
      KWO_SAVE();                             \
      return leave(a, nullptr, false);        \
    }                                         \
    if (x.round) goto L_round;                \
    KWO_NEXT();                               \
  } while (0)
  UCHAR *ins;
  UCHAR op;
  // An error jump leaving the loop hands the record the last position.
  try {
  for (;;) {
    KWO_NEXT();
  L_round:
    // The next round of a loop starts at pc; stop before it or go on.
    KWO_SAVE();
    if (loop_poll(a)) return stop_at(a, a.pc);
    KWO_NEXT();
  L_switch:
    switch (op) {
      case OP_PUSH_LOCAL: L_push_local:
        {
          KWO_VARIABLE *v = local_cell(kwo_code_i32(ins, 4), false);
          KWO_PUSH_BINOP(8, v);
          *++sp = v;
        }
        pc += 8;
        KWO_NEXT();
      case OP_PUSH_LOCAL_SHORT: L_push_local_short:
        if (UCHAR *next = fused_locals(ins)) {
          pc = next;
          KWO_NEXT();
        }
        {
          KWO_VARIABLE *v = local_cell(kwo_code_u16(ins, 2), false);
          KWO_PUSH_BINOP(4, v);
          *++sp = v;
        }
        pc += 4;
        KWO_NEXT();
      case OP_PUSH_LOCAL_ALT:
        *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_i32(ins, 4), true);
        pc += 8;
        break;
      case OP_PUSH_LOCAL_ALT_SHORT:
        *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_u16(ins, 2), true);
        pc += 4;
        break;
      case OP_PUSH_COMMON:
      case OP_PUSH_COMMON_SHORT: {
        int32_t dist = op == OP_PUSH_COMMON ? kwo_code_i32(ins, 4) : kwo_code_u16(ins, 2);
        PROBLK *r = KWO_FrameCurrent->routine;
        auto *sym = reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist);
        KWO_VARIABLE *cell = KWO_CommonVarCell(static_cast<KWO_COMMON *>(sym->common), sym->slot);
        if (!cell) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "COMMON variable out of its block");
        *++sp = cell;
        pc += op == OP_PUSH_COMMON ? 8 : 4;
        break;
      }
      case OP_PUSH_PARAM: L_push_param: {
        KWO_FRAME *f = KWO_FrameCurrent;
        int n = kwo_code_u16(ins, 2);
        KWO_VARIABLE *v = n < f->n_params ? f->params[n] : &f->locals[n];
        KWO_PUSH_BINOP(4, v);
        *++sp = v;
        pc += 4;
        KWO_NEXT();
      }
      case OP_PUSH_SYSVAR: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 1, 8);
        (void)cell;
        void *rec = kwo_code_ptr(ins, 8);
        KWO_InterpSP = sp;
        *++sp = KWO_SysvarGet(static_cast<KWO_SYSVAR *>(rec));
        pc += 16;
        break;
      }
      case OP_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, nullptr, false);
        KWO_LOAD();
        break;
      case OP_SUBSCRIPT_KEEP:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, nullptr, true);
        KWO_LOAD();
        break;
      case OP_SUBSCRIPT_SYSVAR:
      case OP_SUBSCRIPT_SYSVAR_KEEP: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, cell, op == OP_SUBSCRIPT_SYSVAR_KEEP);
        KWO_LOAD();
        break;
      }
      case OP_ASSIGN: L_assign: {
        KWO_VARIABLE *target = sp[0];
        KWO_VARIABLE *value = sp[-1];
        if (target->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(target, MSG_LONGJMP);
        KWO_InterpSP = sp;
        sp -= 2;
        if (assign_quick(value, target)) {
        } else if (value != target) {
          KWO_VarCopy(value, target);
        }
        pc += 1;
        KWO_NEXT();
      }
      case OP_ASSIGN_SYSVAR: {
        kwo_op::sysvar_cell(ins, 1, 8);
        auto *rec = static_cast<KWO_SYSVAR *>(kwo_code_ptr(ins, 8));
        KWO_VARIABLE *value = *sp--;
        KWO_InterpSP = sp;
        KWO_SysvarAssignRecord(rec, value);
        kwo_op::free_if_temp(value);
        pc += 16;
        break;
      }
      case OP_ASSIGN_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_store(ins, a.sp, nullptr);
        KWO_LOAD();
        break;
      case OP_ASSIGN_SUBSCRIPT_SYSVAR: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_store(ins, a.sp, cell);
        KWO_LOAD();
        break;
      }
      case OP_PUSH_CONST: L_push_const:
        if (UCHAR *next = fused_shape(ins, KWO_LEN_CONST) ? fused_assign(ins, KWO_LEN_CONST) : nullptr) {
          pc = next;
          KWO_NEXT();
        }
        *++sp = const_cell(ins + KWO_OFF_CONST_CELL);
        pc += KWO_LEN_CONST;
        KWO_NEXT();
      case OP_PUSH_CONST_REF:
        *++sp = const_cell(ins + kwo_code_i32(ins, 4));
        pc += 8;
        break;
      case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MIN: case OP_MAX: case OP_POW: case OP_MOD:
      case OP_AND: case OP_OR: case OP_XOR: case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT:
      case OP_MATMUL: case OP_MATMUL2: L_binop: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
        Quick q;
        if (scalar_binop_fast(op, lv, rv, &q)) {
          // A comparison tested by the conditional jump that follows: its
          // BYTE 0 or 1 is true under either truth rule, so no value is made.
          UCHAR *j = ins + 2;
          if (op >= OP_EQ && op <= OP_GT && (j[0] == OP_JUMP_FALSE || j[0] == OP_JUMP_FALSE_PRED)) {
            free_temp(lv);
            if (rv != lv) free_temp(rv);
            sp -= 2;
            pc = q.bits ? j + 8 : j + kwo_code_i32(j, 4);
            if (pc <= j) KWO_ROUND_POLL();
            KWO_NEXT();
          }
          // "x = l op r" and "x op= r": the result goes straight into x.
          int plen;
          KWO_VARIABLE *x = pushed_local(ins + 2, &plen);
          if (x && ins[2 + plen] == OP_ASSIGN && plain_target(x)) {
            free_temp(lv);
            if (rv != lv) free_temp(rv);
            store_scalar(x, q);
            x->flags = 0;
            x->flags2 = 0;
            sp -= 2;
            pc = ins + 2 + plen + 1;
            KWO_NEXT();
          }
          *--sp = quick_result(lv, rv, q);
          pc += 2;
          KWO_NEXT();
        }
        KWO_VARIABLE *r = kwo_op::binop(op, lv, rv, ins[1]);
        *--sp = r;
        pc += 2;
        KWO_NEXT();
      }
      case OP_ROTATE: {
        int n = kwo_code_u16(ins, 2);
        if (ins[1]) {
          KWO_VARIABLE *top = sp[0];
          for (int i = 0; i < n; i++) sp[-i] = sp[-i - 1];
          sp[-n] = top;
        } else {
          KWO_VARIABLE *e = sp[-n];
          for (int i = n; i > 0; i--) sp[-i] = sp[-i + 1];
          sp[0] = e;
        }
        pc += 4;
        break;
      }
      case OP_JUMP: L_jump: {
        int32_t off = kwo_code_i32(ins, 4);
        pc = ins + off;
        if (off <= 0) KWO_ROUND_POLL();
        KWO_NEXT();
      }
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_PRED: L_jump_false: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        bool t = op == OP_JUMP_FALSE ? kwo_op::truth_classic(v) : kwo_op::truth_pred(v);
        sp--;
        kwo_op::free_if_temp(v);
        pc = t ? ins + 8 : ins + kwo_code_i32(ins, 4);
        KWO_LOOP_POLL();
        KWO_NEXT();
      }
      case OP_AND_JUMP:
      case OP_OR_JUMP: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        bool t = kwo_op::truth_pred(v);
        if ((op == OP_AND_JUMP && !t) || (op == OP_OR_JUMP && t)) {
          kwo_op::free_if_temp(v);
          sp[0] = KWO_GettmpByte(t ? 1 : 0);
          pc = ins + kwo_code_i32(ins, 4);
        } else {
          sp--;
          kwo_op::free_if_temp(v);
          pc = ins + 8;
        }
        break;
      }
      case OP_TRUTH: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        int t = KWO_VarIsTrue(v, 0x303);
        kwo_op::free_if_temp(v);
        sp[0] = KWO_GettmpByte(t ? 1 : 0);
        pc += 1;
        break;
      }
      case OP_LINE: L_line:
        if (KWO_InterpRunState == 0 && KWO_InterpCheckFPE == 0 && !timers_pending()) {
          if (!(ins[1] & 0x1)) ins[1] |= 0x1;
          pc = ins + 4;
          KWO_FrameCurrent->statement = ins;
          KWO_NEXT();
        }
        KWO_SAVE();
        if (boundary(a, ins, 4)) return stop(a, ins);
        KWO_LOAD();
        KWO_NEXT();
      case OP_LINE_FILE: L_line_file:
        if (KWO_InterpRunState == 0 && KWO_InterpCheckFPE == 0 && !timers_pending()) {
          if (!(ins[1] & 0x1)) ins[1] |= 0x1;
          pc = ins + 16;
          KWO_FrameCurrent->statement = ins;
          KWO_NEXT();
        }
        KWO_SAVE();
        if (boundary(a, ins, 16)) return stop(a, ins);
        KWO_LOAD();
        KWO_NEXT();
      case OP_LINE_BREAK:
      case OP_LINE_FILE_BREAK: {
        int len = op == OP_LINE_BREAK ? 4 : 16;
        ins[1] |= 0x1;
        KWO_SAVE();
        int bp = breakpoint(a, ins);
        KWO_LOAD();
        if (bp == 2) break;
        if (bp == 1) {
          a.pc = ins + len;
          return stop(a, ins);
        }
        KWO_SAVE();
        if (boundary(a, ins, len)) return stop(a, ins);
        KWO_LOAD();
        break;
      }
      case OP_INCDEC_COPY: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        KWO_VARIABLE *copy = KWO_Gettmp();
        if (KWO_ObjHasOverloads(v)) {
          KWO_OverloadCallMethod("_OVERLOADPOSTINCREMENTCOPY", v, copy, 0, nullptr);
        } else {
          KWO_VarCopy(v, copy);
        }
        int n = kwo_code_u16(ins, 2);
        if (ins[1]) {
          for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
          sp[-n] = copy;
          sp++;
        } else {
          *++sp = copy;
        }
        pc += 4;
        break;
      }
      case OP_FOR_INIT:
      case OP_FOR_INIT_STEP:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::for_init(ins, a.sp);
        KWO_LOAD();
        // A loop whose body the decoded form covers runs its rounds there.
        if (pc == ins + (op == OP_FOR_INIT ? KWO_LEN_FOR_INIT : KWO_LEN_FOR_INIT_STEP)) {
          if (DIns *e = a.attr_mode ? nullptr : decoded_loop_entry(ins, KWO_FrameCurrent)) KWO_RUN_DECODED(e);
        }
        break;
      case OP_FOR_NEXT: L_for_next: {
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (init[0] == OP_FOR_INIT && init[1] == 1) {
          int64_t off;
          std::memcpy(&off, init + 16, 8);
          KWO_VARIABLE *var = local_cell(off, true);
          bool go = false;
          if (for_step_var(var, init, &go)) {
            if (!go) {
              pc = ins + 8;
              KWO_NEXT();
            }
            pc = init + KWO_LEN_FOR_INIT;
            KWO_ROUND_POLL();
            if (DIns *e = a.attr_mode ? nullptr : decoded_loop_reentry(init, KWO_FrameCurrent)) KWO_RUN_DECODED(e);
            KWO_NEXT();
          }
        }
        pc = kwo_op::for_next(ins);
        KWO_LOOP_POLL();
        KWO_NEXT();
      }
      case OP_FOR_NEXT_STEP: {
        pc = kwo_op::for_next(ins);
        KWO_LOOP_POLL();
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (pc == init + KWO_LEN_FOR_INIT_STEP) {
          if (DIns *e = a.attr_mode ? nullptr : decoded_loop_reentry(init, KWO_FrameCurrent)) KWO_RUN_DECODED(e);
        }
        break;
      }
      case OP_CASE_TEST:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::case_test(ins, a.sp);
        KWO_LOAD();
        break;
      case OP_CASE_NOMATCH:
        KWO_InterpSP = sp;
        KWO_Message(KWO_M_NOCASEMATCH, MSG_LONGJMP);
        break;
      case OP_SWITCH_END:
      case OP_POP: L_pop: {
        KWO_VARIABLE *v = *sp--;
        kwo_op::free_if_temp(v);
        pc += 1;
        KWO_NEXT();
      }
      case OP_ARRAY_CONCAT: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - n + 1;
        KWO_VARIABLE *r = KWO_ArrayConcatenate(n, vals, ins[1]);
        free_args(vals, n, r);
        sp -= n;
        *++sp = r;
        pc += 4;
        break;
      }
      case OP_ARRAY_RANGE: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - n + 1;
        KWO_VARIABLE *r = KWO_ArrayMakeRange(n, vals, nullptr);
        free_args(vals, n, r);
        sp -= n;
        *++sp = r;
        pc += 4;
        break;
      }
      case OP_CALL: L_call: {
        KWO_InterpSP = sp;
        // A compiled routine called with positional arguments only, or with
        // keywords bound by the site's plan: its frame is made here, without
        // the general call's dispatch.
        uint32_t cflags = kwo_code_u32(ins, KWO_OFF_CALL_FLAGS);
        if (!(cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM))) {
          KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
          if (!seg || *seg->end == nullptr) {
            int fn = (cflags & KWO_CALL_FUNCTION) ? 1 : 0;
            KWO_InterpFunctionCall = fn;
            set_sysrtn(nullptr);
            int tail = kwo_code_i16(ins, KWO_OFF_CALL_TAIL);
            UCHAR *npc = ins + KWO_LEN_CALL_HEADER + tail;
            auto *r = static_cast<PROBLK *>(kwo_code_ptr(ins, KWO_OFF_CALL_RTN));
            if (KWO_VARIABLE **nsp = tail == 0 ? kwo_frame_call(r, kwo_code_u16(ins, KWO_OFF_CALL_ARGC), &npc, sp, fn, false)
                                               : kwo_frame::call_planned(r, ins, &npc, sp, fn)) {
              sp = nsp;
              pc = npc;
              // The callee runs its decoded form where it has one.
              if (DIns *e = a.attr_mode ? nullptr : call_entry(r, KWO_FrameCurrent, call_front(r))) KWO_RUN_DECODED(e);
              KWO_NEXT();
            }
          }
        }
        KWO_SAVE();
        op_call(a);
        KWO_LOAD();
        if (a.unwound) {
          a.unwound = false;
          return leave(a, nullptr, false);
        }
        KWO_NEXT();
      }
      case OP_STOP: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        UCHAR *next = ins + 4;
        if (n > 0) {
          KWO_VARIABLE **vals = sp - n + 1;
          KWO_Print(n, vals, nullptr);
          free_args(vals, n, nullptr);
          sp -= n;
        } else {
          KWO_Traceback("Stop encountered:", 0x4);
        }
        KWO_InterpRunState = KWO_RUN_STEP;
        KWO_InterpStepCount = 0;
        pc = next;
        // The frame stays at the STOP statement: its position is the one
        // reported, and execution resumes at the next instruction.
        KWO_SAVE();
        return leave(a, next, false);
      }
      case OP_NEG:
      case OP_NOT:
      case OP_LNOT: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *v = sp[0];
        KWO_VARIABLE *r = kwo_op::unop(op, v);
        if (r != v) kwo_op::free_if_temp(v);
        sp[0] = r;
        pc += 1;
        break;
      }
      case OP_TAGREF_BEGIN: L_tagref_begin:
        if (!a.attr_mode) {
          KWO_InterpSP = sp;
          if (UCHAR *next = kwo_property_store_pending ? nullptr : kwo_tag_fetch_quick(ins, sp)) {
            pc = next;
            KWO_NEXT();
          }
          KWO_VARIABLE **t = sp;
          if (UCHAR *next = fused_tag_store(ins, t)) {
            sp = t;
            pc = next;
            KWO_NEXT();
          }
        }
        [[fallthrough]];
      case OP_TAGREF_BEGIN_SYSVAR:
      case OP_TAGREF_BEGIN_SUBSCRIPT:
      case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR:
      case OP_TAG:
      case OP_TAG_SUBSCRIPT:
      case OP_TAGREF_FETCH:
      case OP_TAGREF_STORE:
      case OP_TAGREF_INC:
      case OP_TAGREF_DEC:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op_tagref(ins, a.sp, a.attr_mode);
        KWO_LOAD();
        break;
      case OP_END:
        // The end of an EXECUTE statement resumes after the EXECUTE.
        if (KWO_FrameCurrent->exec_buffers) {
          KWO_InterpSP = sp;
          KWO_VARIABLE **t = sp;
          if (UCHAR *next = kwo_execute_finish(ins, t)) {
            sp = t;
            pc = next;
            break;
          }
        }
        KWO_SAVE();
        return leave(a, nullptr, true);
      case OP_RETURN:
      case OP_RETURN_END: L_return: {
        KWO_InterpSP = sp;
        {
          // The common return, as op_return makes it: a called routine's, no
          // stop asked at it, no native caller and no step-over count, the
          // caller's code going on after the call (no function value to make
          // for the end of a function).
          KWO_FRAME *f = KWO_FrameCurrent;
          KWO_FRAME *c = KWO_FrameCaller(f);
          if (c && c->resume && f != KWO_FrameMain && !kwo_frame::frame_return_held(f) &&
              (op == OP_RETURN || !(f->routine->flags & PROBLK_F_FUNCTION))) {
            UCHAR *npc = nullptr;
            sp = kwo_frame_return(&npc, sp, 0);
            pc = npc;
            KWO_NEXT();
          }
        }
        UCHAR *res = nullptr;
        KWO_SAVE();
        if (op_return(a, op == OP_RETURN_END, &res) == Next::Leave) return res;
        KWO_LOAD();
        KWO_NEXT();
      }
      case OP_STRUCT_LITERAL: {
        int k = kwo_code_u16(ins, 2);
        int nv = kwo_code_u16(ins, 4);
        auto *name = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 8));
        std::vector<KWO_IDENT *> items((size_t)k);
        for (int i = 0; i < k; i++) items[(size_t)i] = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 16 + 8 * i));
        KWO_InterpCallPosition = ins;
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - nv + 1;
        KWO_VARIABLE *r = KWO_StructLiteralEval(vals, k, name, ins[1], items.data(), nv);
        sp -= nv;
        *++sp = r;
        pc += 16 + 8 * k;
        break;
      }
      case OP_ON_IOERROR: {
        int32_t off = kwo_code_i32(ins, 4);
        KWO_FrameCold(KWO_FrameCurrent)->on_ioerror = off ? ins + off : nullptr;
        pc += 8;
        break;
      }
      case OP_RETALL:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.sp = KWO_InterpUnwindTo(nullptr, a.sp);
        a.sp = KWO_FrameCurrent->sp_base;
        return leave(a, nullptr, false);
      case OP_EXECUTE1:
      case OP_EXECUTE:
        KWO_SAVE();
        a.pc = kwo_execute_op(ins, a.sp);
        KWO_LOAD();
        break;
      case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5: case OP_NOP6: case OP_NOP7:
        pc += op - 67;
        break;
      case OP_NOP:
        pc += ins[1];
        break;
      case OP_DEREF: {
        KWO_InterpSP = sp;
        sp[0] = kwo_op::deref(sp[0]);
        pc += 1;
        break;
      }
      case OP_INC: case OP_INC_KEEP: case OP_DEC: case OP_DEC_KEEP: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *v = sp[0];
        // The consuming forms store in place: an expression's value would
        // take the change and vanish.
        if ((v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) && (op == OP_INC || op == OP_DEC))
          KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
        kwo_op::incdec(v, (op == OP_INC || op == OP_INC_KEEP) ? 1 : 0);
        if (op == OP_INC || op == OP_DEC) {
          sp--;
          kwo_op::free_if_temp(v);
        }
        pc += 1;
        break;
      }
      case OP_INC_SUBSCRIPT:
      case OP_DEC_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_incdec(ins, a.sp, op == OP_INC_SUBSCRIPT ? 1 : 0);
        KWO_LOAD();
        break;
      case OP_DUP: {
        int n = kwo_code_u16(ins, 2);
        if (ins[1] == 0) {
          KWO_VARIABLE *v = sp[-n];
          if (KWO_ObjHasOverloads(v)) {
            *++sp = KWO_GettmpObjRef(v->value.hvid);
          } else {
            if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
            *++sp = v;
          }
        } else {
          KWO_VARIABLE *v = sp[0];
          if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
          for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
          sp[-n] = v;
          sp++;
        }
        pc += 4;
        break;
      }
      case OP_FOREACH_INIT:
      case OP_FOREACH_INIT_KEY:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::foreach_init(ins, a.sp);
        KWO_LOAD();
        // As FOR: a body the decoded form covers runs its rounds there.
        if (pc == ins + KWO_LEN_FOREACH_INIT) {
          if (DIns *e = a.attr_mode ? nullptr : decoded_loop_entry(ins, KWO_FrameCurrent)) KWO_RUN_DECODED(e);
        }
        break;
      case OP_FOREACH_NEXT:
      case OP_FOREACH_NEXT_KEY: {
        KWO_InterpSP = sp;
        pc = kwo_op::foreach_next(ins);
        KWO_LOOP_POLL();
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (pc == init + KWO_LEN_FOREACH_INIT) {
          if (DIns *e = a.attr_mode ? nullptr : decoded_loop_reentry(init, KWO_FrameCurrent)) KWO_RUN_DECODED(e);
        }
        break;
      }
      default: {
        KWO_InterpSP = sp;
        PROBLK *r = KWO_FrameCurrent->routine;
        unsigned off = r && r->code ? (unsigned)(ins - r->code) : 0;
        KWO_Message(KWO_M_BADOPCOD, MSG_LONGJMP, (unsigned)op, off);
      }
    }
  }
  } catch (...) {
    KWO_SAVE();
    throw;
  }
}

#undef KWO_RUN_DECODED
#undef KWO_NEXT
#undef KWO_SAVE
#undef KWO_LOAD
#undef KWO_LOOP_POLL
#undef KWO_ROUND_POLL

// Frames from the current one towards the main frame.
KWO_FRAME *on_error_target(KWO_FRAME *cur) {
  int mode = KWO_FrameOnError(cur);
  if (mode == 1) return KWO_FrameMain;
  if (mode == 2) {
    // The first caller whose mode is not 2, or the last frame. The caller of
    // a frame of mode 2 that has none of its own has mode 2 too (a mode of
    // its own, or its caller's 2 or 3), so the chain is looked up only above
    // a frame that set its own: once for each such frame.
    KWO_FRAME *f = cur;
    while (KWO_FRAME *c = KWO_FrameCaller(f)) {
      int m = c->on_error_own ? c->on_error_own - 1 : f->on_error_own ? KWO_FrameOnError(c) : 2;
      f = c;
      if (m != 2) break;
    }
    return f;
  }
  return cur;
}

// Handles an error jump (code 2). Answers Next::Run with a.pc/a.sp set to
// continue, or Next::Leave with *result set.
Next recover_error(Act &a, int code, UCHAR **result) {
  a.attr_mode = false;
  KWO_KWCleanupAll();
  set_sysrtn(nullptr);
  KWO_FRAME *cur = KWO_FrameCurrent;
  KWO_FRAME *exec_frame = nullptr, *catch_frame = nullptr;
  for (KWO_FRAME *f = cur; f; f = KWO_FrameCaller(f)) {
    if (f->exec_buffers && kwo_execute_running(f)) { exec_frame = f; break; }
    if (f->stop_here) break;
    if (f->catch_var) { catch_frame = f; break; }
  }
  // The ON_ERROR target is looked for only when no EXECUTE or CATCH takes
  // the error: finding it walks the callers, which for an error caught at
  // every level of a deep recursion would make the unwinding quadratic.
  KWO_FRAME *target = exec_frame || catch_frame ? nullptr : on_error_target(cur);
  int extra_opt = (code & KWO_MSG_ATTR_REISSUE) ? 0x2 : 0;
  bool quiet = (code & KWO_MSG_ATTR_NOTRACE) != 0;
  // An error that left routines called from native code is reported where
  // it happened (the saved traceback) and then where execution halted.
  const bool left_native = (code & kwo::JUMP_LEFT_NATIVE_CALL) != 0;
  auto report_halt = [&]() {
    if (quiet) return;
    if (left_native) {
      KWO_Traceback("Error occurred at:", 0x8000003);
      KWO_Traceback("Execution halted at:", 0x8000005);
    } else {
      KWO_Traceback("Execution halted at:", 0x8000005 | extra_opt);
    }
  };
  for (KWO_FRAME *f = cur; f; f = KWO_FrameCaller(f)) {
    if (f == exec_frame) {
      KWO_TempPoolControl(2);
      a.pc = kwo_execute_recover(f, a.sp);
      return Next::Run;
    }
    if (f->stop_here && f != target) {
      report_halt();
      break;
    }
    if (f == catch_frame) {
      a.sp = KWO_InterpUnwindTo(f, a.sp);
      KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
      KWO_VARIABLE *cv = f->catch_var;
      KWO_ALLTYPES val{};
      val.l = es ? es->global_code : 0;  // !ERROR_STATE.CODE: unique across blocks
      KWO_StoreScalar(cv, TYP_LONG, &val);
      KWO_TempPoolControl(2);
      KWO_InterpRefDepth = f->ref_depth;
      a.sp = f->sp_base;
      a.pc = f->catch_resume;
      return Next::Run;
    }
    // A routine called from native code (an INIT run by OBJ_NEW, a compare
    // function) hands the error to its native caller, which reports it at
    // its own level. Its own frame goes too: the native caller resumes at its
    // own level. The frames being left are kept as the error's traceback
    // (unless an earlier level or a reissue already keeps one), so that the
    // report can name the routine and line where the error happened.
    if (f->native_entry) {
      if (!(code & (KWO_MSG_ATTR_REISSUE | kwo::JUMP_LEFT_NATIVE_CALL))) kwo_msg_save_traceback();
      f->native_entry = 0;
      a.sp = KWO_InterpUnwindTo(f, a.sp);
      KWO_VARIABLE **base = f->sp_base;
      UCHAR *pc = nullptr;
      // The failed statement's temporaries (a message's argument, say) go
      // quietly, as on every other error path.
      KWO_TempPoolControl(2);
      KWO_FrameReturn(&pc, a.sp, 1);
      KWO_InterpSP = base;
      throw kwo::LongJump{code | kwo::JUMP_LEFT_NATIVE_CALL};
    }
    if (f == target) {
      KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
      if (es && es->msg[0]) KWO_UicbRuntimeError(es->msg);
      if (KWO_FrameOnError(cur) == 1) {
        if (!quiet) KWO_Traceback("Error occurred at:", 0x8000001 | (left_native ? 0x2 : extra_opt));
        a.sp = KWO_InterpUnwindTo(f, a.sp);
        if (!quiet) KWO_Traceback("Execution halted at:", 0x8000004);
      } else {
        a.sp = KWO_InterpUnwindTo(f, a.sp);
        report_halt();
      }
      break;
    }
  }
  KWO_FRAME *f = KWO_FrameCurrent;
  *result = f->statement;
  KWO_TempPoolControl(2);
  KWO_InterpSP = f->sp_base;
  if (!f->stop_here) {
    KWO_FrameCold(f)->stop_point = *result;
    f->stop_statement = f->statement;
  }
  return Next::Leave;
}

}  // namespace

void *const *kwo_decoded_handlers() {
  static void *const *table = [] {
    void *const *t = nullptr;
    decoded_loop(nullptr, nullptr, nullptr, &t);
    return t;
  }();
  return table;
}

const char *kwo_interp_method_name() { return g_method_name.c_str(); }

KWO_SYSFUN_DEF2 *KWO_InterpCurrentSysrtn(void) { return g_current_sysrtn; }


int KWO_FrameBindsCell(const KWO_VARIABLE *cell) {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
    for (int32_t i = 0; i < f->n_params; i++)
      if (f->params && f->params[i] == cell) return 1;
    for (int32_t j = 0; j < f->ref_n; j++)
      if (f->ref_vars && f->ref_vars[j] == cell) return 1;
  }
  return 0;
}

int KWO_FrameDepth(void) {
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) n++;
  return n;
}

KWO_FRAME *KWO_FrameAtLevel(int level) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f) return nullptr;
  if (level <= 0) {
    for (int i = level; i < 0 && KWO_FrameCaller(f); i++) f = KWO_FrameCaller(f);  // -level would overflow at INT_MIN
    return f;
  }
  int depth = KWO_FrameDepth();
  int up = depth - level;  // frames to walk from the current one
  if (up < 0) up = 0;
  for (int i = 0; i < up && KWO_FrameCaller(f); i++) f = KWO_FrameCaller(f);
  return f;
}

namespace {
[[noreturn]] void builtin_out_of_memory() {
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  kwo::out_of_memory(r && r->name ? r->name : "statement");
}
}  // namespace

UCHAR *interpreter(UCHAR *code, UCHAR stop_here, KWO_CALL_RECORD *call_record) {
  // Entered again from native code (EXECUTE, a callback): too little stack
  // left is the caller's error.
  if (kwo::stack_low()) kwo::call_stack_error();
  Act a;
  a.rec = call_record;
  a.stop_here = stop_here;
  if (KWO_InterpRunState != KWO_RUN_REPORT && KWO_InterpRunState != KWO_RUN_STEPOVER)
    KWO_InterpRunState = KWO_InterpStepCount ? KWO_RUN_STEP : KWO_RUN_NORMAL;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg) {
    seg->guard = KWO_INTERP_STACK_GUARD;
    *seg->end = nullptr;
  }
  void *prev_target = KWO_MessageSJE(&a);
  struct Restore {
    void *prev;
    ~Restore() { KWO_MessageSJE(prev); }
  } restore{prev_target};

  KWO_FRAME *f = KWO_FrameCurrent;
  if (!call_record) {
    if (f == KWO_FrameMain) {
      KWO_TempPoolReset();
      a.temp_checked = true;
      f->sp_base = KWO_InterpStackCurrent->base;
    }
    a.sp = f->sp_base;
    if (f == KWO_FrameMain) KWO_FrameCold(f)->exec_level = stop_here;
    if (stop_here) KWO_FrameCold(f)->stop_here = stop_here;
    else f->stop_here = 0;
    if (f->held_return && !stop_here && code && *code == OP_RETURN) *++a.sp = f->held_return;
    if (!stop_here) {
      f->held_return = nullptr;
      f->stop_point = nullptr;
    }
    a.pc = code;
    if (__builtin_expect(KWO_WidgetKillNotifyRunning != 0, 0) && f == KWO_FrameMain) free_destroyed_widgets(a);
  } else if (code) {
    if (stop_here) KWO_FrameCold(f)->stop_here = stop_here;
    else f->stop_here = 0;
    if (!stop_here) f->stop_point = nullptr;
    a.sp = KWO_InterpSP;
    a.pc = code;
  } else {
    a.sp = KWO_InterpSP;
    for (int i = 0; i < call_record->argc; i++) *++a.sp = call_record->argv[i];
    set_sysrtn(nullptr);
    PROBLK *r = call_record->routine;
    if (!r) {
      KWO_RBTREE *tree = call_record->is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
      r = call_record->routine = KWO_RoutineFindOrCreate(call_record->name, tree);
    }
    UCHAR *npc = nullptr;
    a.sp = KWO_FrameCreate(r, call_record->argc, call_record->argk, &npc, a.sp, call_record->is_function);
    KWO_FrameCold(KWO_FrameCurrent)->native_entry = 1;
    KWO_FrameCaller(KWO_FrameCurrent)->resume = nullptr;
    a.pc = npc ? npc : r->code;
  }
  a.start_frame = KWO_FrameCurrent;
  a.start_sp = a.sp;
  if (code) {
    UCHAR op = a.pc[0];
    if (op == OP_LINE || op == OP_LINE_BREAK) { KWO_FrameCurrent->statement = a.pc; a.pc += 4; }
    else if (op == OP_LINE_FILE || op == OP_LINE_FILE_BREAK) { KWO_FrameCurrent->statement = a.pc; a.pc += 16; }
  }

  for (;;) {
    try {
      try {
        return run(a);
      } catch (const std::bad_alloc &) {
        // A failed allocation in a built-in (a container, new) is the
        // statement's error like any other; its memory is back by now.
        builtin_out_of_memory();
      } catch (const std::length_error &) {
        builtin_out_of_memory();  // a container asked for more than it can hold
      }
    } catch (kwo::LongJump &j) {
      int kind = j.kind();
      if (kind == kwo::JUMP_ERROR || kind == kwo::JUMP_IO_ERROR) {
        KWO_FRAME *cf = KWO_FrameCurrent;
        if (kind == kwo::JUMP_IO_ERROR) {
          a.attr_mode = false;
          KWO_KWCleanupAll();
          set_sysrtn(nullptr);
          KWO_InterpRefDepth = cf->ref_depth;
          if (cf->on_ioerror && !cf->stop_here && !cf->exec_buffers) {
            a.sp = cf->sp_base;
            KWO_TempPoolControl(2);
            a.pc = cf->on_ioerror;
            continue;
          }
        }
        UCHAR *result = nullptr;
        if (recover_error(a, j.code, &result) == Next::Run) continue;
        return result;
      }
      if (kind == kwo::JUMP_RETALL) {
        KWO_FRAME *cf = KWO_FrameCurrent;
        if (!cf->native_entry) {
          KWO_Message(KWO_M_INTERR, MSG_RET, "RETALL longjmp out of callback");
          return nullptr;
        }
        cf->native_entry = 0;
        throw kwo::LongJump{kwo::JUMP_RETALL_NATIVE};
      }
      if (kind == kwo::JUMP_RETALL_NATIVE) {
        KWO_KWCleanupAll();
        KWO_FRAME *t = KWO_InterpUnwindTarget ? KWO_InterpUnwindTarget : KWO_FrameMain;
        a.sp = KWO_InterpUnwindTo(t, a.sp);
        a.sp = KWO_FrameCurrent->sp_base;
        KWO_TempPoolControl(2);
        KWO_InterpRefDepth = KWO_FrameCurrent->ref_depth;
        return leave(a, KWO_FrameCurrent->resume, false);
      }
      KWO_Message(KWO_M_INTERR, MSG_RET, "Unknown global jump in interpreter()");
      KWO_InterpUnwindTo(nullptr, nullptr);
      return nullptr;
    }
  }
}

void KWO_InterpResolveSysvar(UCHAR *pending, void **record_slot, int report) {
  if (!*pending) return;
  auto *id = static_cast<KWO_IDENT *>(*record_slot);
  void *rec = KWO_RBtreeSearch_ID(KWO_RBtreeSystemVariables, id);
  if (rec) {
    *record_slot = rec;
    *pending = 0;
  } else if (report) {
    KWO_Message(KWO_M_NOTSYSVAR, MSG_LONGJMP, id ? id->name : "");
  }
}

void kwo_interp_set_method_name(const char *name) { g_method_name = name ? name : ""; }

void kwo_interp_set_sysrtn(KWO_SYSFUN_DEF2 *r) { set_sysrtn(r); }
