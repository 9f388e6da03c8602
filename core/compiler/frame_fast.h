// The common steps of making and returning a compiled routine's frame,
// inline here so that the interpreter loop's call and return take them
// without a call of their own; frame.cpp has the rest.
#pragma once
#include "compiler/hot_inline.h"
#include "runtime/sanitizer.h"
#include <emmintrin.h>
#if defined(KWO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "compiler/interp_int.h"
#include "objects/heap_fast.h"
#include "runtime/depth_guard.h"

namespace kwo_frame {

// Layout of one frame allocation: the frame header, the temporary-pool level
// cell, the parameter pointers, the local cells, the loop-state save.
struct FrameAlloc {
  KWO_FRAME f;
  KWO_TEMPVAR level;
  size_t bytes;  // size of the whole allocation
  // The keyword plan that bound the block's last call (0: another call): its
  // unbound parameters still point at their own cells (frame_planned.h).
  uint32_t plan_serial;
  // The routine's cell and parameter counts the block was laid out for, as
  // the routine held them, and the parameters that have a cell of their own:
  // a warm block is taken for a call by comparing the two counts alone.
  int32_t made_nlocals, made_nparams, n_own;
};

inline size_t align16(size_t n) { return (n + 15) & ~size_t(15); }

// Blocks of returned frames are kept for the next frames of the same size, so
// that a call inside a loop does not allocate. Sanitizer builds free every
// block at once, so that a frame used after its return is still caught.
#if defined(KWO_ASAN)
constexpr int kBlockCacheSlots = 0;
#else
constexpr int kBlockCacheSlots = 8;
#endif
constexpr size_t kBlockCacheMaxBytes = 4096;
struct CachedBlock {
  size_t bytes;
  char *blk;
  // Non-null: the block of a frame of this routine left by the common
  // return with its layout in place and every cell empty (see frame_warm).
  PROBLK *warm;
};
// Such a block kept apart from the cache (a routine of null: none), so that
// a call in a loop takes and gives it back with a test each; the blocks of
// a recursion's returns go on to the cache.
struct WarmBlock {
  PROBLK *routine;
  char *blk;
};
// Hidden: inside the library, read without the address table.
extern __attribute__((visibility("hidden"))) CachedBlock g_block_cache[kBlockCacheSlots > 0 ? kBlockCacheSlots : 1];
extern __attribute__((visibility("hidden"))) int g_block_cache_n;
extern __attribute__((visibility("hidden"))) WarmBlock g_warm_block;

// The frames of the common calls live in a slot of their depth: one region
// holds a slot for each depth from 2 (the main frame's callees) to
// kSlotDepthMax, so that a call finds its record from its caller's depth
// and gives nothing back. A slot holds the parameter pointers, the record
// and the cells; the record's cells, parameters, level and depth never move.
// A free slot keeps its cells zero and its cold fields zero (or its rare
// byte set), so that a record is laid out by its routine's counts alone
// whatever ran in the slot before. Deeper frames, larger ones, those that
// save loop state and those the general binding makes are blocks of their
// own.
constexpr size_t kSlotBytes = 2048;
constexpr size_t kSlotParamBytes = 256;
constexpr int kSlotDepthMax = 513;
constexpr size_t kSlotHeader = (sizeof(FrameAlloc) + 15) & ~size_t(15);
constexpr int kSlotParams = (int)(kSlotParamBytes / sizeof(KWO_VARIABLE *));
constexpr int kSlotCells = (int)((kSlotBytes - kSlotParamBytes - kSlotHeader) / sizeof(KWO_VARIABLE));
// The slot of depth d starts at g_slot0 + d * kSlotBytes; slots up to depth
// g_slot_depth are set up (1: none yet).
extern __attribute__((visibility("hidden"))) char *g_slot0;
extern __attribute__((visibility("hidden"))) int g_slot_depth;
KWO_HOT FrameAlloc *slot_at(int32_t d) {
  return reinterpret_cast<FrameAlloc *>(g_slot0 + (size_t)d * kSlotBytes + kSlotParamBytes);
}
// Whether f lives in a slot (the blocks' frames name their block).
inline bool in_slot(const KWO_FRAME *f) { return f->block == nullptr; }
// A slot's frame has gone: a sanitizer build marks the slot unusable until
// the next frame takes it, so that a frame used after its return is caught.
inline void slot_left(KWO_FRAME *f) {
#if defined(KWO_ASAN)
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(f) - kSlotParamBytes, kSlotBytes);
#else
  (void)f;
#endif
}
inline void slot_taken(FrameAlloc *fa) {
#if defined(KWO_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char *>(fa) - kSlotParamBytes, kSlotBytes);
#else
  (void)fa;
#endif
}
// Whether a frame of nl cells and np parameters at depth d takes a slot
// that is set up.
KWO_HOT bool slot_fits(int32_t d, int nl, int np) {
  return d + kwo::g_native_calls <= g_slot_depth && nl <= kSlotCells && np <= kSlotParams;
}
// Sets up the slots up to depth d (within kSlotDepthMax); false when their
// region cannot be made.
bool slots_open(int32_t d);
// The frames the decoded form's calls made push no temporary level of
// their own while they run there: their temporaries join the newest level
// below (the decoded entries leave none behind), and their returns pop
// nothing; nor do their callers get a resume point written (the decoded
// loop keeps the entry each caller goes on at, whose stored position it is).
// g_unleveled counts them: they are always the newest frames of the chain,
// made by the innermost decoded loop. Whatever may look at the levels or the
// frames beyond the decoded loop (a built-in routine, another frame made,
// the stored form going on, an error leaving) first gives them their levels
// and their callers' resume points (levels_open).
extern __attribute__((visibility("hidden"))) int g_unleveled;
// The innermost decoded loop's entries its waiting callers go on at (one per
// frame it made, oldest first, each the first word of a record of
// kWaitingStride words) and the depth of the frame it started in: the
// resume point of the caller of a frame of depth d it made is the stored
// position of entry d - base_depth - 1 (read through waiting_entry and
// waiting_resume, as the entries are the decoded form's records).
constexpr int kWaitingStride = 4;
struct WaitingCallers {
  void *const *entries;
  int32_t base_depth;
};
extern __attribute__((visibility("hidden"))) WaitingCallers g_waiting;
inline void *waiting_entry(const WaitingCallers &w, int32_t d) {
  return w.entries[(size_t)(d - w.base_depth - 1) * kWaitingStride];
}
void levels_open();
inline void levels_check() {
  if (__builtin_expect(g_unleveled != 0, 0)) levels_open();
}
// The return of f, the running frame: its level given back (the result
// joining the level below) unless it pushed none.
KWO_HOT void level_return(KWO_FRAME *f, KWO_VARIABLE *result) {
  if (g_unleveled) {
    --g_unleveled;
    return;
  }
  kwo_temp::pool_return(result, reinterpret_cast<KWO_TEMPVAR *>(f->temp_level));
}

// The slot of frame f after a return or a discard that did not leave it as
// the common return does: its cells zero all through, its cold fields
// cleared.
void slot_reset(KWO_FRAME *f);

inline char *block_get(size_t bytes) {
  // The block returned last is the likely one (a call in a loop, recursion).
  int n = g_block_cache_n;
  if (n > 0 && g_block_cache[n - 1].bytes == bytes) {
    g_block_cache_n = n - 1;
    return g_block_cache[n - 1].blk;
  }
  for (int i = n - 2; i >= 0; --i) {
    if (g_block_cache[i].bytes != bytes) continue;
    char *b = g_block_cache[i].blk;
    g_block_cache[i] = g_block_cache[--g_block_cache_n];
    return b;
  }
  return static_cast<char *>(KWO_MemAlloc((KWO_MEMINT)bytes, "Creating new procedure frame", MSG_LONGJMP));
}

inline void block_put(void *blk, PROBLK *warm = nullptr) {
  size_t bytes = static_cast<FrameAlloc *>(blk)->bytes;
  if (bytes <= kBlockCacheMaxBytes && g_block_cache_n < kBlockCacheSlots) {
    g_block_cache[g_block_cache_n++] = {bytes, static_cast<char *>(blk), warm};
    return;
  }
  KWO_MemFree(blk);
}

// A block of a frame of routine r that the common return left laid out and
// empty becomes the warm block; while that is one of r's too (a recursion)
// it goes into the cache marked instead.
inline void block_put_warm(void *blk, PROBLK *r) {
  PROBLK *held = g_warm_block.routine;
  if (kBlockCacheSlots > 0 && held != r) {
    // (Mostly the slot is empty: a call in a loop took the warm block, and
    // its block comes straight back.)
    if (__builtin_expect(held != nullptr, 0)) block_put(g_warm_block.blk, held);
    g_warm_block = {r, static_cast<char *>(blk)};
    return;
  }
  block_put(blk, r);
}

// Empties a cell; a plain value (no dynamic part, no heap reference) is just
// cleared here, everything else goes through KWO_Delvar.
inline void clear_cell(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_DYNAMIC) && v->type != TYP_POINTER && v->type != TYP_OBJREF) {
    v->type = 0;
    v->flags = 0;
    v->flags2 = 0;
    std::memset(&v->value, 0, sizeof v->value);
    return;
  }
  if (!(v->flags & (VAR_DYNAMIC | VAR_NOT_SCALAR))) {
    // One heap reference (SELF of a method, a pointer): its count drops
    // first, as KWO_Delvar does it, then the cell is emptied.
    KWO_HVID id = v->value.hvid;
    KWO_HeapDecrRefCount(&id, 1);
    v->type = 0;
    v->flags = 0;
    v->flags2 = 0;
    std::memset(&v->value, 0, sizeof v->value);
    return;
  }
  KWO_Delvar(v);
}

// Empties a cell of a frame that is being freed, leaving it all zero as a
// new frame's cells start (the block is reused as it is by frame_warm): what
// it owns is released as clear_cell does.
inline void release_cell(KWO_VARIABLE *v) {
  static_assert(sizeof(KWO_VARIABLE) == 24 && offsetof(KWO_VARIABLE, value) == 8, "cell layout");
  static_assert(TYP_POINTER < 32 && TYP_OBJREF < 32 && VAR_DYNAMIC == 0x10, "cell test");
  // The type and flags bytes read as one word. A cell whose word is zero is
  // empty all through (everything that empties a cell zeroes its value too):
  // a parameter bound by reference, a local never set, is left as it is. A
  // dynamic part, or a type holding a heap reference (the bit of the type in
  // a mask of types below 32; types are below 16), needs clear_cell.
  uint32_t head;
  std::memcpy(&head, v, sizeof head);
  if (!head) return;
  constexpr uint32_t heap_types = (1u << TYP_POINTER) | (1u << TYP_OBJREF);
  if (__builtin_expect((head & (VAR_DYNAMIC << 8)) || ((heap_types >> (head & 31)) & 1), 0)) clear_cell(v);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm_setzero_si128());
  std::memset(reinterpret_cast<char *>(v) + 16, 0, 8);
}

// A cell's heap reference given up when its record is the one found last
// and keeps other references (counting off: nothing to give up): no object
// is destroyed, so no code runs. False (nothing done) otherwise.
KWO_HOT bool drop_ref_quick(KWO_HVID id) {
  KWO_HEAPVAR *hv = kwo_heap::g_last_found;
  if (kwo_heap::g_counting_off) return true;
  if (!hv || hv->id != id || hv->refcount <= 1) return false;
  hv->refcount--;
  return true;
}

// Empties the cells of frame f on its return, leaving them all zero as
// release_cell does. A cell whose release may run code (a dynamic part, or
// a heap reference that may be its object's last: destroying an object runs
// its CLEANUP) is released after before_code() was called; answers whether
// that happened. SELF of a method, whose object its caller holds too, is
// given up without a lookup.
template <class BeforeCode>
KWO_HOT bool release_frame_cells(KWO_FRAME *f, const BeforeCode &before_code) {
  constexpr uint32_t heap_types = (1u << TYP_POINTER) | (1u << TYP_OBJREF);
  bool ran = false;
  auto release = [&ran, &before_code](KWO_VARIABLE *v) __attribute__((always_inline)) {
    uint32_t head;
    std::memcpy(&head, v, sizeof head);
    if (!head) return;
    if (__builtin_expect((head & (VAR_DYNAMIC << 8)) || ((heap_types >> (head & 31)) & 1), 0)) {
      if ((head & ((VAR_DYNAMIC | VAR_NOT_SCALAR) << 8)) || !drop_ref_quick(v->value.hvid)) {
        if (!ran) before_code();
        ran = true;
        clear_cell(v);
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm_setzero_si128());
    std::memset(reinterpret_cast<char *>(v) + 16, 0, 8);
  };
  KWO_VARIABLE *v = f->locals;
  const int n = f->n_locals;
  // (The small counts straight through, without the loop's tests.)
  if (n == 1) {
    release(v);
  } else if (n == 2) {
    release(v);
    release(v + 1);
  } else {
    for (KWO_VARIABLE *e = v + n; v < e; ++v) release(v);
  }
  return ran;
}

// Clears the header of the frame in fa (cleared by 16-byte stores: fewer
// steps than the library's clearing for this size) and its level cell, which
// its push sets, and lays the frame out over its parameter pointers, cells
// and loop-state save; parameters from first_unbound on point at their own
// cells, the caller binds the ones before.
KWO_HOT KWO_FRAME *frame_lay_out(FrameAlloc *fa, PROBLK *r, KWO_VARIABLE **params,
                                                                KWO_VARIABLE *locals, int n_locals, int n_params,
                                                                UCHAR *loop_save, int first_unbound) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
  for (size_t i = 0; i + 16 <= sizeof(KWO_FRAME); i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(reinterpret_cast<char *>(&fa->f) + i), zero);
  if (sizeof(KWO_FRAME) % 16) std::memset(reinterpret_cast<char *>(&fa->f) + sizeof(KWO_FRAME) / 16 * 16, 0, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&fa->level), zero);
  KWO_FRAME *f = &fa->f;
  f->routine = r;
  f->block = fa;
  f->block_owner = 1;
  f->temp_level = &fa->level;
  f->params = params;
  f->locals = locals;
  f->n_locals = n_locals;
  f->n_params = n_params;
  f->loop_save = loop_save;
  f->rare = loop_save != nullptr;
  // (params and locals are local copies: the stores through params could
  // otherwise alias the frame header and force its fields to be read again.)
  for (int i = first_unbound, n = std::min(n_params, n_locals); i < n; i++) params[i] = &locals[i];
  return f;
}

// A new frame in a block of the right size, its cells empty.
KWO_HOT KWO_FRAME *frame_alloc(PROBLK *r, int n_locals, int n_params, int n_loops,
                                                              int first_unbound = 0) {
  size_t hdr = align16(sizeof(FrameAlloc));
  size_t p = align16(sizeof(KWO_VARIABLE *) * (size_t)std::max(n_params, 1));
  size_t l = align16(sizeof(KWO_VARIABLE) * (size_t)std::max(n_locals, 1));
  size_t s = (size_t)n_loops * 64;
  char *blk = block_get(hdr + p + l + s);
  auto *fa = reinterpret_cast<FrameAlloc *>(blk);
  const __m128i zero = _mm_setzero_si128();
  for (char *c = blk + hdr + p, *e = c + l; c < e; c += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(c), zero);
  if (s) std::memset(blk + hdr + p + l, 0, s);
  fa->bytes = hdr + p + l + s;
  fa->plan_serial = 0;
  fa->made_nlocals = r->nlocals;
  fa->made_nparams = r->nparams;
  fa->n_own = std::min(n_params, n_locals);
  auto *params = reinterpret_cast<KWO_VARIABLE **>(blk + hdr);
  auto *locals = reinterpret_cast<KWO_VARIABLE *>(blk + hdr + p);
  UCHAR *loop_save = n_loops ? reinterpret_cast<UCHAR *>(blk + hdr + p + l) : nullptr;
  return frame_lay_out(fa, r, params, locals, n_locals, n_params, loop_save, first_unbound);
}

// The frame of the plain call (no loop-state save) in the warm block when
// the common return left it for routine r: the layout and the
// empty cells stay (the parameter pointers are set again, as the last call
// may have bound more arguments by reference). Null when there is no such
// block.
KWO_HOT KWO_FRAME *frame_warm(PROBLK *r, int first_unbound) {
  FrameAlloc *fa;
  // The routine's layout may have changed since (it was compiled again).
  if (__builtin_expect(g_warm_block.routine == r, 1)) {
    fa = reinterpret_cast<FrameAlloc *>(g_warm_block.blk);
    if (fa->made_nlocals != r->nlocals || fa->made_nparams != r->nparams) return nullptr;
    g_warm_block.routine = nullptr;
  } else {
    int n = g_block_cache_n;
    if (n <= 0 || g_block_cache[n - 1].warm != r) return nullptr;
    fa = reinterpret_cast<FrameAlloc *>(g_block_cache[n - 1].blk);
    if (fa->made_nlocals != r->nlocals || fa->made_nparams != r->nparams) return nullptr;
    g_block_cache_n = n - 1;
  }
  // The layout fields stay; the fields every run sets are cleared, the cold
  // ones only when the last run wrote one (its rare byte is set: every
  // writer goes through KWO_FrameCold). The common return left the ones it
  // requires empty (loop-state save, keyword cleanup, by-reference list,
  // alternate cells, statement buffers, separate cells) empty, and the call
  // sets the caller's side. A field added to the header must be cleared here
  // too.
  static_assert(sizeof(KWO_FRAME) == 240, "a new frame field: clear it here when a run may set it");
  KWO_FRAME *f = &fa->f;
  f->statement = nullptr;
  f->resume = nullptr;
  f->sysrtn = nullptr;
  f->on_error_own = 0;
  if (__builtin_expect(f->rare, 0)) {
    f->cmd_pos = 0;
    f->foreach_count = 0;
    f->ref_n = f->ref_cap = 0;
    f->sp_return = nullptr;
    f->rare = 0;
    std::memset(&f->stop_point, 0, offsetof(KWO_FRAME, kw_cleanup) - offsetof(KWO_FRAME, stop_point));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&fa->level), _mm_setzero_si128());
  fa->plan_serial = 0;  // the caller binds as it likes (a planned call sets it again)
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  for (int i = first_unbound, e = fa->n_own; i < e; i++) params[i] = &locals[i];
  return f;
}

// A new frame of routine r in a block of its own (saving loop state when
// n_loops is not 0): the block left warm for it when there is one.
KWO_HOT KWO_FRAME *frame_take_block(PROBLK *r, int n_loops, int first_unbound) {
  KWO_FRAME *f = n_loops ? nullptr : frame_warm(r, first_unbound);
  return f ? f : frame_alloc(r, std::max(r->nlocals, r->nparams), r->nparams, n_loops, first_unbound);
}

// The frame of routine r (nl cells, np parameters) in the slot of depth d
// (slot_fits): the slot's cells are zero and its cold fields clear
// (slot_reset), so the record is laid out over them as it stands;
// parameters from first_unbound on point at their own cells.
KWO_HOT KWO_FRAME *slot_frame(PROBLK *r, int32_t d, int nl, int np,
                                                             int first_unbound) {
  FrameAlloc *fa = slot_at(d);
  slot_taken(fa);
  KWO_FRAME *f = &fa->f;
  // (No resume point: each reader reads a caller's, which the call that
  // made its callee set, levels_open wrote or a native call cleared.)
  f->routine = r;
  f->statement = nullptr;
  f->n_locals = nl;
  f->on_error_own = 0;
  f->sysrtn = nullptr;
  f->n_params = np;
  if (__builtin_expect(f->rare, 0)) {
    // What the last frame here set and the common return leaves (a stop's
    // position, a step count).
    f->cmd_pos = 0;
    f->foreach_count = 0;
    f->ref_n = f->ref_cap = 0;
    f->sp_return = nullptr;
    f->rare = 0;
    std::memset(&f->stop_point, 0, offsetof(KWO_FRAME, kw_cleanup) - offsetof(KWO_FRAME, stop_point));
  }
  fa->plan_serial = 0;
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  for (int i = first_unbound; i < np; i++) params[i] = &locals[i];
  return f;
}

// The frame of a call of r from caller (depth and its limit checked; too
// deep: the error, nothing taken), its cells empty: in the slot of its depth
// when it saves no loop state (n_loops 0) and fits, else a block.
KWO_FRAME *frame_take_deep(PROBLK *r, int32_t d, int n_loops, int first_unbound);
KWO_HOT KWO_FRAME *frame_take(PROBLK *r, const KWO_FRAME *caller, int n_loops,
                                                             int first_unbound) {
  const int32_t d = KWO_FrameDepthOf(caller) + 1;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  // (Within the slots the depth is far below its limit.)
  static_assert(kSlotDepthMax < kwo::kCallDepthMax, "slots within the depth limit");
  if (__builtin_expect(!n_loops && slot_fits(d, nl, np), 1)) return slot_frame(r, d, nl, np, first_unbound);
  return frame_take_deep(r, d, n_loops, first_unbound);
}

// Binds a value to parameter cell i of frame f, whose cell is empty: a
// named variable by reference, a temporary (an expression's value) moved
// into the cell, a constant copied.
// (params and locals: the frame's, read once by the caller, as the stores
// through params could otherwise alias the header's fields.)
KWO_HOT void bind_empty(KWO_VARIABLE **params, KWO_VARIABLE *locals, int i,
                                                      KWO_VARIABLE *v, bool from_code) {
  if (!(v->flags & (VAR_CONSTANT | VAR_TEMPORARY))) {
    params[i] = v;
    return;
  }
  KWO_VARIABLE *cell = &locals[i];
  params[i] = cell;
  if (v->flags & VAR_TEMPORARY) {
    *cell = *v;
    cell->flags &= (UCHAR)~VAR_TEMPORARY;
    if (from_code) {
      kwo_temp::freetmp(v);
    } else {
      v->type = TYP_UNDEFINED;
      v->flags = VAR_TEMPORARY;
      std::memset(&v->value, 0, sizeof v->value);
    }
  } else if (!(v->flags & (VAR_NOT_SCALAR | VAR_DYNAMIC)) && v->type != TYP_UNDEFINED) {
    // A scalar constant owning nothing but perhaps one heap reference (SELF
    // held by a method call): the copy KWO_VarCopy would make.
    if (v->type == TYP_POINTER || v->type == TYP_OBJREF) {
      KWO_HVID id = v->value.hvid;
      KWO_HeapIncrRefCount(&id, 1);
    }
    *cell = *v;
    cell->flags2 = 0;
    cell->flags = (UCHAR)(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
  } else {
    KWO_VarCopy(v, cell);
    cell->flags &= (UCHAR)~VAR_CONSTANT;
  }
}

// Argument i to parameter i: the common counts straight through, more with
// the three arrays walked side by side, two at a time.
KWO_HOT void bind_positional(KWO_VARIABLE **params, KWO_VARIABLE *locals,
                                                            KWO_VARIABLE **args, int argc, bool from_code) {
  switch (argc) {
    case 0:
      break;
    case 1:
      bind_empty(params, locals, 0, args[0], from_code);
      break;
    case 2:
      bind_empty(params, locals, 0, args[0], from_code);
      bind_empty(params, locals, 1, args[1], from_code);
      break;
    default: {
      KWO_VARIABLE **a = args, **e = args + argc;
      for (; e - a >= 2; a += 2, params += 2, locals += 2) {
        bind_empty(params, locals, 0, a[0], from_code);
        bind_empty(params, locals, 1, a[1], from_code);
      }
      if (a != e) bind_empty(params, locals, 0, *a, from_code);
    }
  }
}

// Makes f the running frame: the temporary level, the resume point and the
// operand stack of the callee.
inline KWO_VARIABLE **frame_enter(KWO_FRAME *f, KWO_FRAME *caller, PROBLK *r, UCHAR **pc_in_out) {
  levels_check();
  kwo_temp::push_level(reinterpret_cast<KWO_TEMPVAR *>(f->temp_level));
  KWO_FrameCurrent = f;
  KWO_VARIABLE **sp = f->sp_base;
  if (pc_in_out) {
    if (caller) caller->resume = *pc_in_out;
    *pc_in_out = r->code;
  }
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && sp + r->stack_need + 2 > seg->limit) {
    // The caller's position is kept apart only for a frame that started
    // a segment; otherwise it is the operand-stack base (sp_return_of).
    KWO_FrameCold(f)->sp_return = sp;
    sp = KWO_InterpStackNew(sp, r->stack_need + 2, MSG_LONGJMP, 0, 1);
    f->sp_base = sp;
  }
  KWO_InterpSP = sp;
  return sp;
}

// The caller's operand-stack position the result goes above.
inline KWO_VARIABLE **sp_return_of(const KWO_FRAME *f) { return f->sp_return ? f->sp_return : f->sp_base; }

// Frees a frame block that never became the running frame.
void frame_discard(KWO_FRAME *fr);
// Copies the routine's loop-state records to (or back from) a save area.
void loop_records(PROBLK *r, UCHAR *save, bool to_save);

// Fills the caller-side fields of a new frame, binds its arguments (to
// parameter slot[i], or i when slot is null; the cells are still empty),
// saves or marks the loop state and makes it the running frame.
KWO_HOT KWO_VARIABLE **frame_bind_enter(KWO_FRAME *f, PROBLK *r, KWO_FRAME *caller,
                                                                     KWO_VARIABLE **stack_top, int argc, int npos,
                                                                     const int16_t *slot, bool from_code,
                                                                     bool with_save, UCHAR **pc_in_out) {
  // Read before the header's byte stores, which could alias them, so that
  // the values the frame was just laid out with serve.
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  f->caller = caller;
  KWO_VARIABLE **base = stack_top - argc;
  f->sp_base = base;
  f->ref_depth = KWO_InterpRefDepth;
  f->argc = (KWO_UINT)npos;
  KWO_VARIABLE **args = base + 1;
  try {
    if (slot) {
      // The arguments and the plan's slots walked side by side.
      for (KWO_VARIABLE **a = args, **e = args + argc; a != e; ++a, ++slot)
        bind_empty(params, locals, *slot, *a, from_code);
    } else {
      bind_positional(params, locals, args, argc, from_code);
    }
  } catch (...) {
    frame_discard(f);
    throw;
  }
  // Only a routine with loops is marked running: the mark asks a later call
  // to save its loop state.
  if (with_save) loop_records(r, f->loop_save, true);
  else if (r->loop_count) r->flags |= PROBLK_F_ACTIVE;
  return frame_enter(f, caller, r, pc_in_out);
}

// The checks of frame_create_plain with the routine's flags read once and
// the rare features (methods, keywords, the profiler) behind one test; a
// routine with loops that is already running takes the general path, so no
// loop state is saved here.
KWO_HOT KWO_VARIABLE **call_plain(PROBLK *r, int argc, UCHAR **pc,
                                                               KWO_VARIABLE **stack_top, int is_function,
                                                               bool live_self) {
  uint32_t fl = r->flags;
  // Code runs in a frame; tested once here (before anything is counted), the
  // steps below skip their tests.
  KWO_FRAME *caller = KWO_FrameCurrent;
  if (!caller || !r->code || argc > r->nparams || ((fl & PROBLK_F_FUNCTION) != 0) != (is_function != 0) ||
      (r->loop_count && (fl & PROBLK_F_ACTIVE)))
    return nullptr;
  if (fl & (PROBLK_F_METHOD | PROBLK_F_KEYWORDS | PROBLK_F_PROFILED)) {
    // A method called without a receiver known to hold a live object may be
    // a static call (SELF null, the arguments after it) or an error.
    if ((fl & PROBLK_F_METHOD) && !live_self) return nullptr;
    if (fl & PROBLK_F_KEYWORDS)
      if (KWO_IDENT **kwn = kwo_routine_kwnames(r))
        for (int i = 0; i < argc; i++)
          if (kwn[i]) return nullptr;
    if (fl & PROBLK_F_PROFILED) KWO_ProfilerRecordCall(r->name, 0, 1);
  }
  KWO_FRAME *f = frame_take(r, caller, 0, argc);
  return frame_bind_enter(f, r, caller, stack_top, argc, argc, nullptr, true, false, pc);
}

// Whether a call of r with argc positional arguments (a function call when
// is_function; a method call on a live object when method) may take the
// decoded call below: what call_plain tests that stays as it is while r's
// code does (its kind, its parameters, no keyword among the first argc).
// The profiler and an outer activation holding loop state are tested at
// each call (site_live).
inline bool site_fit(PROBLK *r, int argc, bool is_function, bool method) {
  uint32_t fl = r->flags;
  if (!r->code || argc > r->nparams || ((fl & PROBLK_F_FUNCTION) != 0) != is_function ||
      ((fl & PROBLK_F_METHOD) != 0) != method || (method && argc < 1))
    return false;
  if (fl & PROBLK_F_KEYWORDS)
    if (KWO_IDENT **kwn = kwo_routine_kwnames(r))
      for (int i = 0; i < argc; i++)
        if (kwn[i]) return false;
  return true;
}
// The part of the fitness that may change between calls of a fit site.
inline bool site_live(const PROBLK *r) { return !(r->flags & (PROBLK_F_PROFILED | PROBLK_F_ACTIVE)); }

// The caller's side of new frame f in a slot: the caller, the operand-stack
// position below the arguments, the structure-reference depth and the count
// of positional arguments.
KWO_HOT void slot_caller_side(KWO_FRAME *f, KWO_FRAME *caller, KWO_VARIABLE **base,
                                                             int npos) {
  f->caller = caller;
  f->sp_base = base;
  f->ref_depth = KWO_InterpRefDepth;
  f->argc = (KWO_UINT)npos;
}

// Makes f, a new frame in a slot with its arguments bound, the running one
// for the decoded form, its operand stack at base (which stack_room found
// room at): the routine marked running when it has loops. Its temporary
// level and its caller's resume point wait (g_unleveled): the decoded loop
// keeps the entry the caller goes on at, and levels_open writes the resume
// point from it. Answers the operand-stack top.
KWO_HOT KWO_VARIABLE **enter_decoded(KWO_FRAME *f, PROBLK *r, KWO_VARIABLE **base) {
  if (r->loop_count) r->flags |= PROBLK_F_ACTIVE;
  ++g_unleveled;
  KWO_FrameCurrent = f;
  KWO_InterpSP = base;
  return base;
}

// Binds the argc arguments from args on to the parameters of frame f with
// the frame's params and locals (parameter i for argument i; their cells
// are empty). A binding that fails (a copy of a constant array that finds
// no memory) gives the frame back and calls failed before its error goes on.
template <class Failed>
KWO_HOT void bind_args(KWO_FRAME *f, KWO_VARIABLE **params, KWO_VARIABLE *locals,
                                                      KWO_VARIABLE **args, int argc, const Failed &failed) {
  try {
    bind_positional(params, locals, args, argc, true);
  } catch (...) {
    frame_discard(f);
    failed();
    throw;
  }
}

// The decoded form's call of r from caller, whose site found r fit
// (site_fit, site_live): the frame taken in the slot of its depth, the
// arguments bound and the new frame made the running one, with the operand
// stack at its base (sp). The caller keeps its own place (the decoded loop
// goes on in the callee's decoded form).
// Null (nothing done) when the frame takes no slot, its operands need
// another stack segment or the segment's overflow guard is written: the
// common call then.
KWO_HOT bool stack_room(KWO_VARIABLE **base, const PROBLK *r) {
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  return seg && !*seg->end && base + r->stack_need + 2 <= seg->limit;
}
// (The first skip arguments are left unbound for the caller to bind: a
// method's receiver.)
template <class Failed>
KWO_HOT KWO_FRAME *call_decoded(PROBLK *r, KWO_FRAME *caller, int argc,
                                                               KWO_VARIABLE **&sp, const Failed &failed, int skip = 0) {
  const int32_t d = KWO_FrameDepthOf(caller) + 1;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  KWO_VARIABLE **base = sp - argc;
  if (__builtin_expect(!slot_fits(d, nl, np) || !stack_room(base, r), 0)) return nullptr;
  KWO_FRAME *f = slot_frame(r, d, nl, np, argc);
  slot_caller_side(f, caller, base, argc);
  bind_args(f, f->params + skip, f->locals + skip, base + 1 + skip, argc - skip, failed);
  sp = enter_decoded(f, r, base);
  return f;
}

// Something the common return cannot handle is held by the frame. The rare
// byte alone answers for most frames; once set (a built-in's keyword cleanup
// level pushed and popped again, say) the fields themselves are looked at.
inline bool frame_has_rare(const KWO_FRAME *f) {
  if (__builtin_expect(!f->rare, 1)) return false;
  return (reinterpret_cast<uintptr_t>(f->loop_save) | reinterpret_cast<uintptr_t>(f->kw_cleanup) |
          reinterpret_cast<uintptr_t>(f->ref_names) | reinterpret_cast<uintptr_t>(f->alt_store) |
          reinterpret_cast<uintptr_t>(f->exec_buffers) | reinterpret_cast<uintptr_t>(f->sp_return) |
          f->locals_separate) != 0;
}

// The debugger or a native entry holds the frame's return: a RETURN asked
// for at a stop, a step over the call, a routine called from native code.
inline bool frame_return_held(const KWO_FRAME *f) {
  if (__builtin_expect(!f->rare, 1)) return false;
  return f->return_requested || f->native_entry || f->step_over > 0;
}

// Every other return (frame.cpp).
KWO_VARIABLE **frame_return_general(KWO_FRAME *f, UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding);

// The end of the common return of f, the running frame, whose result (a
// temporary, a constant or null) has left the operand stack at sp: the
// cells released, the temporary level given back with the result joining
// the caller's, the block kept warm and the caller made the running frame
// with the result on its operand stack (sp), its resume point in *pc_out
// (when given; read before code freed objects may run from the caller).
// Answers the caller.
KWO_HOT KWO_FRAME *return_finish(KWO_FRAME *f, PROBLK *r, KWO_VARIABLE *result,
                                                              KWO_VARIABLE **&sp, UCHAR **pc_out) {
  if (r->loop_count) r->flags &= ~(uint32_t)PROBLK_F_ACTIVE;
  if (sp != f->sp_base) KWO_Message(KWO_M_INTERR, MSG_RET, "Interpreter stack not aligned properly during user return");
  KWO_VARIABLE *cells = f->locals;
  for (int i = 0, n = f->n_locals; i < n; i++) release_cell(&cells[i]);
  auto *level = reinterpret_cast<KWO_TEMPVAR *>(f->temp_level);
  kwo_temp::pool_return(result && (result->flags & VAR_TEMPORARY) ? result : nullptr, level);
  KWO_FRAME *caller = KWO_FrameCaller(f);
  sp = f->sp_base;
  if (result) *++sp = result;
  // The frame heads its own block (frame_lay_out).
  static_assert(offsetof(FrameAlloc, f) == 0, "frame at the block's start");
  if (__builtin_expect(in_slot(f), 1)) slot_left(f);
  else block_put_warm(f, r);
  KWO_FrameCurrent = caller;
  if (pc_out) *pc_out = caller->resume;
  KWO_InterpSP = sp;
  if (KWO_HeapPendingFreeCount) KWO_HeapRunPendingFrees();
  return caller;
}

// What a decoded return found on its way (return_decoded,
// return_plain_decoded): code may have run while the cells went (their
// objects' CLEANUP; before_code was called first), or objects wait to be
// freed (KWO_HeapRunPendingFrees, which the decoded caller runs with its
// position set). Zero: neither.
enum : unsigned { kReturnRan = 1, kReturnPending = 2 };

// The decoded form's return of f, the running frame, made by a call the
// decoded form waits on and checked by its RETURN entry (nothing held or
// rare, its operands at its base), whose value the decoded caller takes
// itself (nothing goes on its operand stack): the cells released, the
// temporary level given back and the caller made the running frame.
// Answers the kReturn bits. The published operand-stack position is left
// for the code that reads it next to set (before_code sets it where code
// may run).
template <class BeforeCode>
KWO_HOT unsigned return_decoded(KWO_FRAME *f, const BeforeCode &before_code) {
  PROBLK *r = f->routine;
  if (r->loop_count) r->flags &= ~(uint32_t)PROBLK_F_ACTIVE;
  unsigned got = release_frame_cells(f, before_code) ? unsigned(kReturnRan) : 0u;
  // (Code run by the release may have given the frame its level.)
  level_return(f, nullptr);
  KWO_FRAME *caller = KWO_FrameCaller(f);
  if (__builtin_expect(in_slot(f), 1)) slot_left(f);
  else block_put_warm(f, r);
  KWO_FrameCurrent = caller;
  return KWO_HeapPendingFreeCount ? got | kReturnPending : got;
}

// A defined local cell of frame f returned (RETURN, x with x a local or a
// parameter that took an expression's value): its value moves into a
// temporary of the frame's level, as the cells are freed on the way below
// (before_alloc is called first when the pool has no free cell left: taking
// one may fail). Answers the result to hand back. (The cell test as one
// unsigned comparison of byte offsets.)
template <class BeforeAlloc>
KWO_HOT KWO_VARIABLE *result_from_cell(const KWO_FRAME *f, KWO_VARIABLE *result,
                                                                     const BeforeAlloc &before_alloc) {
  if (!(result->flags & VAR_TEMPORARY) &&
      reinterpret_cast<uintptr_t>(result) - reinterpret_cast<uintptr_t>(f->locals) <
          (uintptr_t)(uint32_t)f->n_locals * sizeof(KWO_VARIABLE) &&
      (result->type != TYP_UNDEFINED || (result->flags & VAR_NULL))) {
    if (!kwo_temp::g_free) before_alloc();
    KWO_VARIABLE *t = kwo_temp::gettmp();
    *t = *result;
    t->flags = (UCHAR)((result->flags & ~VAR_CONSTANT) | VAR_TEMPORARY);
    std::memset(result, 0, sizeof *result);
    return t;
  }
  return result;
}
inline KWO_VARIABLE *result_from_cell(const KWO_FRAME *f, KWO_VARIABLE *result) {
  return result_from_cell(f, result, [] {});
}

// The decoded form's common return of f, the running frame, made by a call
// the decoded form waits on, whose RETURN entry found nothing held: as
// return_plain makes it, into that caller, whose resume point the decoded
// form keeps; the result (a function's) goes on the caller's operand stack
// (sp: the top). Answers the kReturn bits (before_code is called before
// anything that may fail or run code), or -1 when the general return must
// run (frame_return_general; the result may have moved into a temporary, as
// return_plain moves it).
template <class BeforeCode>
KWO_HOT int return_plain_decoded(KWO_FRAME *f, KWO_VARIABLE **&sp,
                                                              const BeforeCode &before_code) {
  PROBLK *r = f->routine;
  if (frame_has_rare(f)) return -1;
  KWO_VARIABLE **top = sp;
  KWO_VARIABLE *result = nullptr;
  if (r->flags & PROBLK_F_FUNCTION) {
    result = *top = result_from_cell(f, *top, before_code);
    // A constant (of the routine's code, or a read-only system variable)
    // outlives the frame and goes back as it is.
    if (!(result->flags & (VAR_TEMPORARY | VAR_CONSTANT))) return -1;
    top--;
  }
  if (top != f->sp_base) return -1;
  if (r->loop_count) r->flags &= ~(uint32_t)PROBLK_F_ACTIVE;
  unsigned got = release_frame_cells(f, before_code) ? unsigned(kReturnRan) : 0u;
  level_return(f, result && (result->flags & VAR_TEMPORARY) ? result : nullptr);
  KWO_FRAME *caller = KWO_FrameCaller(f);
  if (result) *++top = result;
  sp = top;
  if (__builtin_expect(in_slot(f), 1)) slot_left(f);
  else block_put_warm(f, r);
  KWO_FrameCurrent = caller;
  return (int)(KWO_HeapPendingFreeCount ? got | kReturnPending : got);
}

// The common return of the current frame, a called routine's; every other
// return goes to frame_return_general.
KWO_HOT KWO_VARIABLE **return_plain(UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding) {
  KWO_FRAME *f = KWO_FrameCurrent;
  PROBLK *r = f->routine;
  // The common return: no loop state to restore, no by-reference list,
  // alternate cells, keyword cleanup, statement buffers or stack segment of
  // its own, and a result (if any) that is a temporary. (A segment pushed
  // since and still current would hold sp, which the alignment test below
  // then finds away from the frame's base.)
  if (!unwinding && !(r->flags & PROBLK_F_PROFILED) && !frame_has_rare(f)) {
    KWO_VARIABLE *result = (r->flags & PROBLK_F_FUNCTION) ? *sp = result_from_cell(f, *sp) : nullptr;
    // A constant (of the routine's code, or a read-only system variable)
    // outlives the frame and goes back as it is.
    if (!result || (result->flags & (VAR_TEMPORARY | VAR_CONSTANT))) {
      if (result) sp--;
      return_finish(f, r, result, sp, pc_out);
      return sp;
    }
  }
  return frame_return_general(f, pc_out, sp, unwinding);
}

}  // namespace kwo_frame
