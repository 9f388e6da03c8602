// Heap internals shared by the heap table (heapvar.cpp), the heap search and
// collection (heapgc.cpp) and the pointer and heap routines (heap_rtn.cpp).
#pragma once

#include <cstddef>

#include "kwo.h"

namespace kwo_heap {

// The process-wide heap table.
struct Table {
  KWO_HEAPVAR **buckets;
  KWO_MEMINT size;
  int32_t threshold;
  KWO_MEMINT total, pointers, objects;
  KWO_HVID counter;
  bool wrapped;
  // Bumped whenever a record is linked or unlinked, and whenever the bucket
  // array is replaced: walks that may run code compare them to know whether
  // the chain they stand in is still the one they started on.
  uint64_t changes;
  uint64_t generation;
  // Set while HEAP_GC sweeps: records made meanwhile (by a CLEANUP or a help
  // line) were not there when the roots were marked and count as reached.
  bool sweeping;
};
Table &table();

// Unlinks the record at link (a bucket head or a record's next field),
// adjusts the counters, frees its value and returns it to the pool.
void unlink_and_free(KWO_HEAPVAR **link);
// Unlinks the record at link and adjusts the counters; the record is not freed.
KWO_HEAPVAR *unlink_at(KWO_HEAPVAR **link);
// Frees an unlinked record's value and returns the record to the pool.
void release_record(KWO_HEAPVAR *hv);
// The slot that holds the record with this id, or null.
KWO_HEAPVAR **find_link(KWO_HVID id);
// Issues the next heap id as making a record would, without making one (0
// after reporting that none is left): SAVE numbers the collections' save
// forms this way.
KWO_HVID issue_unrecorded_id(int action);
// Issues n ids at once (the first is returned) as n calls of
// issue_unrecorded_id would, when they are one run: 0 once the ids have
// wrapped or would wrap.
KWO_HVID issue_unrecorded_run(KWO_HVID n);
// A new record without a kind or a value (reference count 0) under an id
// issued before by issue_unrecorded_id: RESTORE numbers a file's heap
// variables at once and makes only those a program can reach.
KWO_HEAPVAR *new_record_as(KWO_HVID id, int action);
// The steps of making a record: a cleared one from the pool (kind by type:
// 0 none, TYP_POINTER, TYP_OBJREF), its entry in the table and counters,
// and the table's growth and the HEAP_DEBUG report once it is complete.
KWO_HEAPVAR *alloc_record(int type, int action);
void link_record(KWO_HEAPVAR *hv);
void record_made(KWO_HEAPVAR *hv);
// Room for n more records made one by one (RESTORE makes a heap header's
// worth at once): the record pool, the table and the cell set grow once.
void reserve_records(KWO_MEMINT n);
// Rebuilds the table with new_size buckets.
void table_resize(KWO_MEMINT new_size, int action);
// Remembers a pointer whose free waits for the routines binding its value.
void defer_free(KWO_HVID id);
// The HELP line of a record under its heap name.
void help_line(KWO_HEAPVAR *hv);
// Kind of a search mask (2 pointers, 4 objects) selected for a record.
inline bool kind_selected(const KWO_HEAPVAR *hv, int mask) {
  return ((hv->flags & KWO_HV_POINTER) && (mask & 2)) || ((hv->flags & KWO_HV_OBJECT) && (mask & 4));
}
// Heap-search class bits of a type (STRUCT 6, POINTER 2, OBJREF 4).
inline int class_bits(int type) { return KWO_TYPE_CLASS(KWO_TC_HEAPREF_BITS, type); }

// Program code run by the heap (a CLEANUP method, any method of the
// dispatcher) runs inside one of these: records dropped by that code are
// destroyed at once, not left to a chain release that is in progress outside.
struct UserCodeScope {
  int depth;
  bool draining;
  size_t base;
  int holds;
  bool waiting;
  size_t mark;
  int recovering;
  UserCodeScope();
  ~UserCodeScope();
  UserCodeScope(const UserCodeScope &) = delete;
  UserCodeScope &operator=(const UserCodeScope &) = delete;
};

// The heap debug id (HEAP_DEBUG) and the global counting switch (HEAP_REFCOUNT).
void set_debug_id(KWO_HVID id);
void set_counting(bool on);

// Test hooks: the identifier counter and the wrapped flag.
void set_counter(KWO_HVID counter, bool wrapped);

}  // namespace kwo_heap

// HEAP_FREE (heapgc.cpp).
void kwo_heap_free_routine(int argc, KWO_VARIABLE *argv[], char *argk);
