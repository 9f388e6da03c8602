// Operand stack segments of the interpreter. A segment never moves; a deeper
// need pushes a new segment, popped when the run that pushed it ends.
#include "kwo.h"

#include <cstring>

KWO_INTERP_STACK *KWO_InterpStackCurrent = nullptr;
int64_t KWO_InterpStackTotal = 0;
int64_t KWO_InterpStackMaxTotal = 0;

namespace {

// Allocates a segment of n_slots slots whose limit leaves `reserve` slots.
// After the slots come their scratch cells, one a slot, where the decoded
// form keeps the plain values it makes (kwo_decoded::scratch_of).
KWO_INTERP_STACK *segment_alloc(int64_t n_slots, int64_t reserve, int action) {
  size_t bytes = sizeof(KWO_INTERP_STACK) + (size_t)(n_slots + 1) * sizeof(KWO_VARIABLE *) + 8 +
                 (size_t)(n_slots + 1) * sizeof(KWO_VARIABLE);
  auto *s = static_cast<KWO_INTERP_STACK *>(KWO_MemAlloc((KWO_MEMINT)bytes, "interpreter stack", action));
  if (!s) return nullptr;
  std::memset(s, 0, bytes);
  s->base = reinterpret_cast<KWO_VARIABLE **>(s + 1);
  s->n_slots = n_slots;
  s->end = s->base + n_slots;
  *s->end = nullptr;
  s->limit = s->base + (n_slots - reserve);
  s->guard = KWO_INTERP_STACK_GUARD;
  return s;
}

void segment_push(KWO_INTERP_STACK *s, KWO_VARIABLE **creator) {
  s->prev = KWO_InterpStackCurrent;
  s->creator_sp = creator;
  KWO_InterpStackCurrent = s;
  KWO_InterpStackTotal += s->n_slots;
  if (KWO_InterpStackTotal > KWO_InterpStackMaxTotal) KWO_InterpStackMaxTotal = KWO_InterpStackTotal;
}

// Slot count and limit of a base segment able to offer `depth` slots.
void base_size(int64_t current, int64_t depth, int64_t *n_slots, int64_t *reserve) {
  int64_t n = current > 0 ? current : KWO_INTERP_STACK_BASE_SLOTS;
  while (n < depth) n *= 2;
  if (n - KWO_INTERP_STACK_RESERVE > KWO_INTERP_STACK_MIN) {
    *n_slots = n;
    *reserve = KWO_INTERP_STACK_RESERVE;
  } else {
    *n_slots = KWO_INTERP_STACK_BASE_SLOTS;
    *reserve = KWO_INTERP_STACK_BASE_SLOTS - KWO_INTERP_STACK_MIN;
  }
}

}  // namespace

void KWO_InterpStackInit(void) {
  if (KWO_InterpStackCurrent) return;
  int64_t n, reserve;
  base_size(0, 0, &n, &reserve);
  KWO_INTERP_STACK *s = segment_alloc(n, reserve, MSG_LONGJMP);
  segment_push(s, nullptr);
}

int KWO_InterpStackGrow(int64_t depth, int action) {
  KWO_INTERP_STACK *cur = KWO_InterpStackCurrent;
  if (cur && cur->prev) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "attempt to resize non-base interpreter stack");
    return 0;
  }
  if (cur && cur->limit - cur->base >= depth) return 1;
  int64_t n, reserve;
  base_size(cur ? cur->n_slots : 0, depth, &n, &reserve);
  KWO_INTERP_STACK *s = segment_alloc(n, reserve, action);
  if (!s) return 0;
  segment_push(s, nullptr);
  if (cur) {
    // The base segment is only replaced while it is empty: nothing to copy.
    KWO_InterpStackTotal -= cur->n_slots;
    KWO_MemFree(cur);
  }
  s->prev = nullptr;
  if (KWO_FrameMain) {
    KWO_FrameMain->sp_base = s->base;
  }
  KWO_InterpSP = s->base;
  KWO_InterpStackTotal = s->n_slots;
  KWO_InterpStackMaxTotal = s->n_slots;
  return 1;
}

KWO_VARIABLE **KWO_InterpStackNew(KWO_VARIABLE **creator_sp, int64_t depth, int action, int with_minimum,
                                  int with_reserve) {
  int64_t usable = depth < KWO_INTERP_STACK_MIN ? KWO_INTERP_STACK_MIN : depth;
  if (with_minimum) usable += KWO_INTERP_STACK_MIN + (with_reserve ? KWO_INTERP_STACK_RESERVE : 0);
  int64_t reserve = with_reserve ? KWO_INTERP_STACK_RESERVE : 0;
  // One slot more than asked: slot 0 stays below the first operand.
  KWO_INTERP_STACK *s = segment_alloc(usable + reserve + 1, reserve, action);
  if (!s) return nullptr;
  segment_push(s, creator_sp);
  return s->base;
}

KWO_VARIABLE **KWO_InterpStackPop(void) {
  KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
  if (!s) return nullptr;
  KWO_VARIABLE **creator = s->creator_sp;
  KWO_InterpStackCurrent = s->prev;
  KWO_InterpStackTotal -= s->n_slots;
  KWO_MemFree(s);
  return creator;
}
