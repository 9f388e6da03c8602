// The call with keywords bound by the plan of an earlier call from the same
// site, inline so that the interpreter loop takes it as it takes the
// positional call; frame.cpp records the plans and checks a site once.
#pragma once
#include "compiler/hot_inline.h"
#include <cstdint>

#include "compiler/frame_fast.h"
#include "compiler/method_cache.h"

namespace kwo_frame {

// Where the arguments of one call with keywords go, found by the general
// binding of an earlier call from the same keyword string to the same
// routine: kept per keyword string (its text too, as statements compiled at
// the executive reuse their buffer) while the routine lookups stay valid
// (kwo_method_generation moves when a routine is compiled or freed). Only
// calls that bound every argument to a parameter of its own are kept: no
// _EXTRA value, no routine collecting extras, no method.
struct KwPlan {
  const char *argk = nullptr;
  PROBLK *routine = nullptr;
  uint64_t generation = 0;
  uint32_t serial = 0;  // names this plan among all plans ever made (0: none)
  int argc = 0;
  int npos = 0;
  int len = 0;
  // The instruction of a compiled routine's code found to push the
  // arguments in parameter order (null: none yet).
  const UCHAR *site = nullptr;
  // The same for one that pushes them out of that order, once its
  // arguments are put in order (kwo_frame_plan_permuted).
  const UCHAR *psite = nullptr;
  int16_t slot[16];
  char text[64];
};
extern __attribute__((visibility("hidden"))) KwPlan g_kw_plans[64];

inline KwPlan &kw_plan_at(const char *argk) { return g_kw_plans[(reinterpret_cast<uintptr_t>(argk) >> 1) & 63]; }

// A new frame for a call bound by plan `serial`. The parameter pointers the
// plan does not bind point at their own cells; a warm block whose last call
// was bound by the same plan has them so already (its bound ones are bound
// again), any other block has all of them set.
KWO_HOT KWO_FRAME *frame_take_planned(PROBLK *r, const KWO_FRAME *caller,
                                                                     uint32_t serial) {
  // A slot whose last frame was bound by the plan (for the same routine and
  // parameters: a plan's serial names both) has its unbound parameters so.
  const int32_t d = KWO_FrameDepthOf(caller) + 1;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  KWO_FRAME *f;
  if (__builtin_expect(slot_fits(d, nl, np), 1)) {
    FrameAlloc *fa = slot_at(d);
    slot_taken(fa);
    f = slot_frame(r, d, nl, np, fa->plan_serial == serial ? np : 0);
  } else if (slots_open(d) && slot_fits(d, nl, np)) {
    f = slot_frame(r, d, nl, np, 0);
  } else {
    if (kwo::frame_depth_over(d)) kwo::call_depth_error();
    bool same = g_warm_block.routine == r && reinterpret_cast<FrameAlloc *>(g_warm_block.blk)->plan_serial == serial;
    f = frame_warm(r, same ? r->nparams : 0);
    if (!f) f = frame_alloc(r, nl, np, 0, 0);
    f->depth = d;
  }
  reinterpret_cast<FrameAlloc *>(f)->plan_serial = serial;
  return f;
}

// The planned call of a site already seen in order (the arguments pushed in
// parameter order, in a compiled routine's code); every other case, and the
// first look at a site, goes to kwo_frame_call_planned. Null when the call
// goes the general way.
KWO_HOT KWO_VARIABLE **call_planned(PROBLK *r, UCHAR *ins, UCHAR **pc,
                                                                 KWO_VARIABLE **stack_top, int is_function) {
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  auto *argk = reinterpret_cast<char *>(ins + KWO_OFF_CALL_PERM + argc);
  const KwPlan &plan = kw_plan_at(argk);
  KWO_FRAME *caller = KWO_FrameCurrent;
  // The site's text, order and the routine's kind were checked when site
  // was set; what may change since is the routine (compiled again: the
  // generation moves), the profiler and an outer activation.
  if (__builtin_expect(plan.site != ins || plan.routine != r ||
                           plan.generation != kwo_method_generation || !caller ||
                           (r->flags & PROBLK_F_PROFILED) || (r->loop_count && (r->flags & PROBLK_F_ACTIVE)),
                       0))
    return kwo_frame_call_planned(r, ins, pc, stack_top, is_function);
  KWO_FRAME *f = frame_take_planned(r, caller, plan.serial);
  return frame_bind_enter(f, r, caller, stack_top, argc, plan.npos, plan.slot, true, false, pc);
}

// The frame in the slot of its depth for a decoded call of r from caller
// at instruction ins (argc arguments above base) that the plan of its
// keywords binds (*plan): null (nothing taken) when the plan does not hold
// for the site (permuted: a site pushing its arguments out of parameter
// order), the frame takes no slot or its operands need another stack
// segment. The caller's side is set; the arguments are the caller's to bind.
KWO_HOT KWO_FRAME *planned_slot_frame(PROBLK *r, const UCHAR *ins, int argc, KWO_FRAME *caller,
                                      KWO_VARIABLE **base, bool permuted, const KwPlan **plan_out) {
  const KwPlan &plan = kw_plan_at(reinterpret_cast<const char *>(ins + KWO_OFF_CALL_PERM + argc));
  const int32_t d = KWO_FrameDepthOf(caller) + 1;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  if (__builtin_expect((permuted ? plan.psite : plan.site) != ins || plan.routine != r ||
                           plan.generation != kwo_method_generation || !slot_fits(d, nl, np) ||
                           !stack_room(base, r),
                       0))
    return nullptr;
  // A slot whose last frame was bound by the plan (for the same routine and
  // parameters: a plan's serial names both) has its unbound parameters so.
  FrameAlloc *fa = slot_at(d);
  slot_taken(fa);
  KWO_FRAME *f = slot_frame(r, d, nl, np, fa->plan_serial == plan.serial ? np : 0);
  fa->plan_serial = plan.serial;
  slot_caller_side(f, caller, base, plan.npos);
  *plan_out = &plan;
  return f;
}

// The decoded form's planned call from caller (as call_planned, the site
// holding r's decoded form and site_live tested), as call_decoded makes it:
// the frame in the slot of its depth, the new frame the running one. Null
// (nothing done) when the plan does not hold for the site, the frame takes
// no slot or its operands need another stack segment. (permuted: a site
// pushing its arguments out of parameter order, put in order by the
// caller.)
template <class Failed>
KWO_HOT KWO_FRAME *call_planned_decoded(PROBLK *r, UCHAR *ins, int argc,
                                                                       KWO_FRAME *caller, KWO_VARIABLE **&sp,
                                                                       const Failed &failed, bool permuted = false) {
  const KwPlan *pp;
  KWO_VARIABLE **base = sp - argc;
  KWO_FRAME *f = planned_slot_frame(r, ins, argc, caller, base, permuted, &pp);
  if (__builtin_expect(!f, 0)) return nullptr;
  const KwPlan &plan = *pp;
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  try {
    const int16_t *slot = plan.slot;
    for (KWO_VARIABLE **a = base + 1, **e = a + argc; a != e; ++a, ++slot) bind_empty(params, locals, *slot, *a, true);
  } catch (...) {
    frame_discard(f);
    failed();
    throw;
  }
  sp = enter_decoded(f, r, base);
  return f;
}

}  // namespace kwo_frame
