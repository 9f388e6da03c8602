// Bounds on nesting. Calls that re-enter the interpreter or a built-in from
// native code and recursive walks over values each take C stack; a nesting
// too deep for the stack (or a value that contains itself) ends in a clear
// error instead of a crash. Routine activations are bounded too, so that
// unbounded recursion stops before memory runs out.
#pragma once
#include <cstdint>

struct KWO_STRUCTDEF_s;

namespace kwo {

// Most routine activations live at once: frames on the chain plus calls
// made from native code.
constexpr int kCallDepthMax = 100000;
// Deepest nesting a walk over values follows.
constexpr int kWalkDepthMax = 1000;

// Calls from native code now running (each a NativeCall).
// (Hidden: read by every call, inside the library only.)
extern __attribute__((visibility("hidden"))) int g_native_calls;

// True when the calling thread has less stack left than the error path
// needs.
bool stack_low();

// The errors (long jumps): too many activations, or too little stack left.
[[noreturn]] void call_depth_error();
[[noreturn]] void call_stack_error();

// Whether a new frame at depth (frames on the chain, the main frame
// counted 1) is one activation too many.
inline bool frame_depth_over(int32_t depth) { return depth + g_native_calls > kCallDepthMax; }
inline void check_frame_depth(int32_t depth) {
  if (frame_depth_over(depth)) call_depth_error();
}

// One call made from native code (a method or routine called by a
// built-in): counted towards the activations while it runs; refused when
// the stack is nearly used up.
class NativeCall {
 public:
  NativeCall();
  ~NativeCall() { --g_native_calls; }
  NativeCall(const NativeCall &) = delete;
  NativeCall &operator=(const NativeCall &) = delete;
};

// One level of a recursive walk over values. node names the value entered
// (a heap variable, a structure definition) and walk the kind of walk;
// entering a node that the same kind of walk is already inside is a cycle.
// Levels of all walks count towards one bound.
class WalkLevel {
 public:
  WalkLevel(const char *walk, const void *node);
  ~WalkLevel();
  WalkLevel(const WalkLevel &) = delete;
  WalkLevel &operator=(const WalkLevel &) = delete;
};

// Fails (as WalkLevel does) when structures nest inside the definition
// deeper than a walk may follow; for an operation that would otherwise fail
// half-way through its walk.
void check_struct_nesting(const KWO_STRUCTDEF_s *def);

// The statement's out-of-memory error, "Unable to allocate memory: use."
// with the system's text for ENOMEM (a long jump).
[[noreturn]] void out_of_memory(const char *use);
// The same message with another action (MSG_RET: printed, no jump).
void report_out_of_memory(const char *use, int action);

}  // namespace kwo
