// The heap lookup's common case, inline for the interpreter's method calls
// and instance-data fetches: the record found last, checked by its id (the
// record is forgotten when it leaves the table); and the hold that stores
// keep on the destruction of what they release. Not exported.
#pragma once
#include "kwo/heap.h"
#include "compiler/hot_inline.h"

namespace kwo_heap {

extern __attribute__((visibility("hidden"))) KWO_HEAPVAR *g_last_found;
extern __attribute__((visibility("hidden"))) int g_counting_off;

// (Always inlined: the calls of the interpreter's loop would not inline it
// there, past the compiler's budget for that function.)
KWO_HOT KWO_HEAPVAR *find_fast(KWO_HVID id) {
  KWO_HEAPVAR *hv = g_last_found;
  return hv && hv->id == id ? hv : KWO_HeapVarHashFind(id);
}

// One more reference to hv, a record just found in the table: the count
// KWO_HeapIncrRefCount would move, without looking the record up again.
inline void take_ref(KWO_HEAPVAR *hv) {
  if (!g_counting_off) hv->refcount++;
}

// Release after the work. Storing into a slot releases the slot's old
// value, and the CLEANUP that releasing an object runs may free or rewrite
// the container holding the slot (the pointer, the object, the variable);
// and native code that releases values where an error cannot leave (a
// destructor, a frame half released, an unwinding half done) must not run
// a CLEANUP that fails. While a hold is open, heap variables whose count
// reaches 0 wait, and the outermost hold destroys them once the work is
// complete, in the order they were released, passing the first error of
// their CLEANUP methods on. Holds nest; program code that runs meanwhile (a
// method called by the store) starts a level of its own.
extern __attribute__((visibility("hidden"))) int g_store_holds;
extern __attribute__((visibility("hidden"))) bool g_store_waiting;
void release_held();

class StoreHold {
 public:
  explicit StoreHold(bool on = true) : on_(on) {
    if (on_) ++g_store_holds;
  }
  ~StoreHold() noexcept(false) {
    if (on_ && --g_store_holds == 0 && g_store_waiting) release_held();
  }
  StoreHold(const StoreHold &) = delete;
  StoreHold &operator=(const StoreHold &) = delete;

 private:
  bool on_;
};

// While the interpreter recovers from an error, the errors of the CLEANUP
// methods that the recovery's releases run give way to it (their messages
// are printed, and the recovery goes on), as they do to an error unwinding
// the native stack.
extern __attribute__((visibility("hidden"))) int g_recovering;

class ErrorRecovery {
 public:
  ErrorRecovery() { ++g_recovering; }
  ~ErrorRecovery() { --g_recovering; }
  ErrorRecovery(const ErrorRecovery &) = delete;
  ErrorRecovery &operator=(const ErrorRecovery &) = delete;
};

}  // namespace kwo_heap
