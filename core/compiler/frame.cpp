// Interpreter frames: creating a compiled routine's frame (argument binding
// by reference, keywords by abbreviated name, _EXTRA / _REF_EXTRA), returning
// from it, unwinding, and the alternate local store.
#include "compiler/hot_inline.h"
#include "compiler/frame_fast.h"
#include "compiler/frame_planned.h"
#include "compiler/interp_decoded.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"
#include "runtime/depth_guard.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

KWO_FRAME *KWO_FrameCurrent = nullptr;
KWO_FRAME *KWO_FrameMain = nullptr;
KWO_FRAME *KWO_InterpUnwindTarget = nullptr;

namespace kwo_frame {
CachedBlock g_block_cache[kBlockCacheSlots > 0 ? kBlockCacheSlots : 1];
int g_block_cache_n = 0;
WarmBlock g_warm_block = {nullptr, nullptr};
KwPlan g_kw_plans[64];
char *g_slot0 = nullptr;
int g_slot_depth = 1;
namespace {
// The slots' region itself (g_slot0 points before it), kept for the whole
// session.
__attribute__((used)) char *g_slot_region = nullptr;
}  // namespace
int g_unleveled = 0;
WaitingCallers g_waiting = {nullptr, 0};

void levels_open() {
  // The frames without a level are the newest: their levels go on from the
  // oldest of them up, each above the one its caller pushed. Their callers
  // get the resume points the decoded loop that made them keeps.
  // Their callers' operand stacks get what the stored form has there after
  // the call's arguments: the decoded form's picture, written out.
  // (The levels first: each caller's temporaries go into its own.)
  KWO_FRAME *top[kwo_frame::kSlotDepthMax];
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f && n < g_unleveled && n < kSlotDepthMax; f = KWO_FrameCaller(f))
    top[n++] = f;
  g_unleveled = 0;
  for (int k = n - 1; k >= 0; k--) kwo_temp::push_level(reinterpret_cast<KWO_TEMPVAR *>(top[k]->temp_level));
  for (int k = 0; k < n; k++) {
    KWO_FRAME *f = top[k];
    void *entry = waiting_entry(g_waiting, KWO_FrameDepthOf(f));
    KWO_FrameCaller(f)->resume = kwo_decoded::waiting_resume(entry);
    kwo_decoded::waiting_flush(entry, KWO_FrameCaller(f));
  }
}

bool slots_open(int32_t d) {
  if (d > kSlotDepthMax) return false;
  if (d <= g_slot_depth) return true;
  if (!g_slot0) {
    // (Zero pages: untouched slots take no memory.)
    const size_t n = (size_t)(kSlotDepthMax - 1);
    auto *region = static_cast<char *>(std::calloc(n, kSlotBytes));
    if (!region) return false;
#if defined(KWO_ASAN)
    ASAN_POISON_MEMORY_REGION(region, n * kSlotBytes);
#endif
    g_slot_region = region;
    g_slot0 = region - 2 * kSlotBytes;
  }
  // A few at a time: the fields that never move are set once.
  const int32_t to = std::min(kSlotDepthMax, std::max(d, g_slot_depth + 16));
  for (int32_t k = g_slot_depth + 1; k <= to; k++) {
    FrameAlloc *fa = slot_at(k);
    slot_taken(fa);
    KWO_FRAME *f = &fa->f;
    f->locals = reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(fa) + kSlotHeader);
    f->params = reinterpret_cast<KWO_VARIABLE **>(reinterpret_cast<char *>(fa) - kSlotParamBytes);
    f->temp_level = &fa->level;
    f->depth = k;
    slot_left(f);
  }
  g_slot_depth = to;
  return true;
}

void slot_reset(KWO_FRAME *f) {
  std::memset(f->locals, 0, sizeof(KWO_VARIABLE) * (size_t)f->n_locals);
  f->cmd_pos = 0;
  f->foreach_count = 0;
  f->ref_n = f->ref_cap = 0;
  f->sp_return = nullptr;
  f->rare = 0;
  std::memset(&f->stop_point, 0, offsetof(KWO_FRAME, params) - offsetof(KWO_FRAME, stop_point));
  f->loop_save = nullptr;
  f->ref_names = nullptr;
  f->ref_vars = nullptr;
  f->ref_cells = nullptr;
  // (The parameters may be bound anywhere now: a planned call sets them all.)
  reinterpret_cast<FrameAlloc *>(f)->plan_serial = 0;
  slot_left(f);
}

KWO_FRAME *frame_take_deep(PROBLK *r, int32_t d, int n_loops, int first_unbound) {
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  if (!n_loops && slots_open(d) && slot_fits(d, nl, np)) return slot_frame(r, d, nl, np, first_unbound);
  if (kwo::frame_depth_over(d)) kwo::call_depth_error();
  KWO_FRAME *f = frame_take_block(r, n_loops, first_unbound);
  f->depth = d;
  return f;
}
}  // namespace kwo_frame

using namespace kwo_frame;

namespace {

using AltStore = std::map<int64_t, KWO_VARIABLE *>;

const char *rname(PROBLK *r) { return r && r->name ? r->name->name : ""; }

// An object reference that refers to no live heap variable.
bool null_ref(KWO_VARIABLE *v) {
  KWO_HVID id;
  if (v->flags & VAR_NOT_SCALAR) {
    if (v->value.arr->n_elts < 1) return true;
    id = *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  } else {
    id = v->value.hvid;
  }
  return id == 0 || !KWO_HeapVarHashFind(id);
}

// Finds keyword parameter `text` from lower bound lo; -1 when absent.
int keyword_find(PROBLK *r, int lo, const char *text, size_t L) {
  KWO_IDENT **kw = kwo_routine_kwnames(r);
  if (!kw) return -1;
  for (int i = lo; i < r->nparams; i++) {
    if (!kw[i]) continue;
    int c = std::strncmp(kw[i]->name, text, L);
    if (c < 0) continue;
    if (c != 0) return -1;
    for (int j = i + 1; j < r->nparams; j++) {
      if (!kw[j]) continue;
      if (std::strncmp(kw[j]->name, text, L) == 0) KWO_Message(KWO_M_KEYWORD_AMBIGUOUS, MSG_LONGJMP, text);
      break;
    }
    return i;
  }
  return -1;
}

int param_named(PROBLK *r, const char *name) {
  KWO_IDENT **kw = kwo_routine_kwnames(r);
  if (!kw) return -1;
  for (int i = r->nparams - 1; i >= 0; i--)
    if (kw[i] && std::strcmp(kw[i]->name, name) == 0) return i;
  return -1;
}

// Binds a value to parameter cell i of frame f, emptying the cell first.
void bind(KWO_FRAME *f, int i, KWO_VARIABLE *v, bool from_code) {
  clear_cell(&f->locals[i]);
  bind_empty(f->params, f->locals, i, v, from_code);
}

struct ExtraList {
  std::vector<KWO_IDENT *> names;
  std::vector<KWO_VARIABLE *> values;
};

KWO_VARIABLE *ref_cell_for(KWO_FRAME *f, int k) { return &f->ref_cells[k]; }

// Adds or replaces a by-reference entry of the new frame.
void ref_add(KWO_FRAME *f, KWO_IDENT *name, KWO_VARIABLE *v, bool from_code, bool replace) {
  int k = -1;
  if (replace)
    for (int j = 0; j < f->ref_n; j++)
      if (f->ref_names[j] == name) k = j;
  if (k < 0) {
    if (f->ref_n >= f->ref_cap) {
      int cap = std::max(8, f->ref_cap * 2);
      auto *nn = static_cast<KWO_IDENT **>(KWO_MemAlloc(cap * (KWO_MEMINT)sizeof(void *), "_REF_EXTRA", MSG_LONGJMP));
      auto *nv = static_cast<KWO_VARIABLE **>(KWO_MemAlloc(cap * (KWO_MEMINT)sizeof(void *), "_REF_EXTRA", MSG_LONGJMP));
      auto *nc = static_cast<KWO_VARIABLE *>(KWO_MemAlloc(cap * (KWO_MEMINT)sizeof(KWO_VARIABLE), "_REF_EXTRA", MSG_LONGJMP));
      std::memset(nc, 0, cap * sizeof(KWO_VARIABLE));
      for (int j = 0; j < f->ref_n; j++) {
        nn[j] = f->ref_names[j];
        nc[j] = f->ref_cells[j];
        nv[j] = f->ref_vars[j] == &f->ref_cells[j] ? &nc[j] : f->ref_vars[j];
      }
      if (f->ref_names) { KWO_MemFree(f->ref_names); KWO_MemFree(f->ref_vars); KWO_MemFree(f->ref_cells); }
      KWO_FrameCold(f)->ref_names = nn; f->ref_vars = nv; f->ref_cells = nc; f->ref_cap = cap;
    }
    k = f->ref_n++;
  }
  f->ref_names[k] = name;
  KWO_VARIABLE *cell = ref_cell_for(f, k);
  KWO_Delvar(cell);
  if (!(v->flags & (VAR_CONSTANT | VAR_TEMPORARY))) {
    f->ref_vars[k] = v;
  } else {
    f->ref_vars[k] = cell;
    if (v->flags & VAR_TEMPORARY) {
      *cell = *v;
      cell->flags &= (UCHAR)~VAR_TEMPORARY;
      v->type = TYP_UNDEFINED;
      v->flags = VAR_TEMPORARY;
      if (from_code) KWO_Freetmp(v);
    } else {
      KWO_VarCopy(v, cell);
      cell->flags &= (UCHAR)~VAR_CONSTANT;
    }
  }
}

// Routes one name/value pair that is no keyword parameter of the routine.
void route_other(KWO_FRAME *f, PROBLK *r, KWO_IDENT *id, const char *text, KWO_VARIABLE *v, bool strict,
                 ExtraList &extra, bool from_code, bool replace) {
  if (r->flags & PROBLK_F_EXTRA) {
    if (v->type == TYP_UNDEFINED) {
      if (from_code && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
      return;
    }
    extra.names.push_back(id ? id : KWO_IdentHash(text, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr));
    extra.values.push_back(v);
  } else if (r->flags & PROBLK_F_REF_EXTRA) {
    ref_add(f, id ? id : KWO_IdentHash(text, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr), v, from_code, replace);
  } else if (strict) {
    KWO_Message(KWO_M_KEYWORD_BAD, MSG_LONGJMP, text, rname(r));
  } else if (v->flags & VAR_TEMPORARY) {
    KWO_Deltmp(v);
  }
}

int extra_count(PROBLK *r, KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) return 0;
  int n = 0;
  if (v->flags & VAR_STRUCT) {
    KWO_STRUCTDEF *sd = v->value.s.sdef;
    for (int i = 0; i < sd->ntags; i++)
      if (keyword_find(r, 0, sd->tags[i].id->name, std::strlen(sd->tags[i].id->name)) < 0) n++;
    return n;
  }
  if (v->type == TYP_STRING) {
    KWO_MEMINT ne;
    char *data;
    KWO_VarGetData(v, &ne, &data, 0);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < ne; i++)
      if (s[i].slen && keyword_find(r, 0, s[i].s, (size_t)s[i].slen) < 0) n++;
    return n;
  }
  KWO_MessageVarError(KWO_M_KEYWORD_BADEXTRA, v, MSG_LONGJMP);
  return 0;
}

// A name the applied _EXTRA value supplies replaces an entry of the same
// name collected from the explicit keywords (one tag per name).
void extra_drop(PROBLK *r, ExtraList &extra, KWO_IDENT *id, bool from_code) {
  if (!(r->flags & PROBLK_F_EXTRA)) return;
  for (size_t j = 0; j < extra.names.size(); j++)
    if (extra.names[j] == id) {
      if (from_code && (extra.values[j]->flags & VAR_TEMPORARY)) KWO_Deltmp(extra.values[j]);
      extra.names.erase(extra.names.begin() + (long)j);
      extra.values.erase(extra.values.begin() + (long)j);
      return;
    }
}

void extra_apply(KWO_FRAME *f, KWO_FRAME *caller, PROBLK *r, KWO_VARIABLE *v, bool strict, ExtraList &extra,
                 bool from_code) {
  if (v->type == TYP_UNDEFINED) return;
  if (v->flags & VAR_STRUCT) {
    KWO_STRUCTDEF *sd = v->value.s.sdef;
    std::vector<int> seen;
    for (int i = 0; i < sd->ntags; i++) {
      KWO_STRUCTDEF_TAG *tag = &sd->tags[i];
      KWO_VARIABLE *tv = KWO_StructGetTagValue(v, tag->id);
      int k = keyword_find(r, 0, tag->id->name, std::strlen(tag->id->name));
      if (k >= 0) {
        if (std::find(seen.begin(), seen.end(), k) != seen.end())
          KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, tag->id->name, rname(r));
        seen.push_back(k);
        bind(f, k, tv, true);
      } else {
        extra_drop(r, extra, tag->id, from_code);
        route_other(f, r, tag->id, tag->id->name, tv, strict, extra, true, true);
      }
    }
    return;
  }
  if (v->type == TYP_STRING) {
    if (!caller || caller->ref_n == 0) return;
    KWO_MEMINT ne;
    char *data;
    KWO_VarGetData(v, &ne, &data, 0);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    std::vector<int> seen;
    for (KWO_MEMINT i = 0; i < ne; i++) {
      if (!s[i].slen) continue;
      KWO_IDENT *id = KWO_IdentHash(s[i].s, 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
      if (!id) continue;
      KWO_VARIABLE *cv = nullptr;
      for (int j = caller->ref_n - 1; j >= 0; j--)
        if (caller->ref_names[j] == id) { cv = caller->ref_vars[j]; break; }
      if (!cv) continue;
      int k = keyword_find(r, 0, id->name, std::strlen(id->name));
      if (k >= 0) {
        if (std::find(seen.begin(), seen.end(), k) != seen.end())
          KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, id->name, rname(r));
        seen.push_back(k);
        bind(f, k, cv, from_code);
      } else {
        if (cv->type != TYP_UNDEFINED) extra_drop(r, extra, id, from_code);
        route_other(f, r, id, id->name, cv, strict, extra, from_code, true);
      }
    }
    return;
  }
  KWO_MessageVarError(KWO_M_KEYWORD_BADEXTRA, v, MSG_LONGJMP);
}

// Compiles a routine that is known but not yet compiled from its file; a
// variable naming a lambda routine or holding an object with
// _OVERLOADFUNCTION may stand in for it (self receives that object).
void resolve(PROBLK *&r, int is_function, KWO_VARIABLE **self) {
  PROBLK *out = r;
  if (kwo_routine_resolve(r, r->name, is_function ? 2 : 1, 0, &out, 0, 0, self))
    KWO_Message(KWO_M_CANT_CONTINUE, MSG_LONGJMP);
  r = out;
}


AltStore *alt_of(KWO_FRAME *f) { return static_cast<AltStore *>(f->alt_store); }

bool in_frame(KWO_FRAME *f, KWO_VARIABLE *v) {
  if (v >= f->locals && v < f->locals + f->n_locals) return true;
  if (f->ref_cells && v >= f->ref_cells && v < f->ref_cells + f->ref_cap) return true;
  if (AltStore *a = alt_of(f))
    for (auto &kv : *a)
      if (kv.second == v) return true;
  return false;
}

}  // namespace

void KWO_FrameInitMain(PROBLK *main_program) {
  if (KWO_FrameMain) return;
  int n = std::max(main_program ? main_program->nlocals : 0, 256);
  KWO_FRAME *f = frame_alloc(main_program, n, 0, 0);
  f->depth = 1;
  f->statement = nullptr;
  KWO_InterpStackInit();
  f->sp_base = KWO_InterpStackCurrent->base;
  KWO_InterpSP = f->sp_base;
  KWO_FrameMain = KWO_FrameCurrent = f;
}

KWO_VARIABLE *kwo_frame_local(KWO_FRAME *f, int64_t offset, bool alt) {
  int64_t idx = offset / (int64_t)sizeof(KWO_VARIABLE);
  if (idx >= 0 && idx < f->n_locals) return &f->locals[idx];
  // A cell beyond the frame's layout lives in the alternate store.
  (void)alt;
  return KWO_FrameAltVarGet(offset, f);
}

KWO_VARIABLE *KWO_FrameAltVarGet(int64_t cell_offset, KWO_FRAME *frame) {
  if (!frame) frame = KWO_FrameCurrent;
  AltStore *a = alt_of(frame);
  if (!a) {
    a = new AltStore();
    KWO_FrameCold(frame)->alt_store = a;
  }
  auto it = a->find(cell_offset);
  if (it != a->end()) return it->second;
  auto *cell = static_cast<KWO_VARIABLE *>(KWO_MemAlloc(sizeof(KWO_VARIABLE), "alternate local frame store", MSG_LONGJMP));
  std::memset(cell, 0, sizeof *cell);
  (*a)[cell_offset] = cell;
  return cell;
}

KWO_VARIABLE *kwo_frame_alt_find(KWO_FRAME *f, int64_t offset) {
  AltStore *a = f ? alt_of(f) : nullptr;
  if (!a) return nullptr;
  auto it = a->find(offset);
  return it == a->end() ? nullptr : it->second;
}

void kwo_frame_alt_traverse(KWO_FRAME *f, int (*fn)(KWO_VARIABLE *cell, void *arg), void *arg) {
  AltStore *a = f ? alt_of(f) : nullptr;
  if (!a) return;
  for (auto &kv : *a)
    if (!fn(kv.second, arg)) return;
}

static void alt_release(KWO_FRAME *f) {
  AltStore *a = alt_of(f);
  if (!a) return;
  for (auto &kv : *a) {
    KWO_Delvar(kv.second);
    KWO_MemFree(kv.second);
  }
  delete a;
  f->alt_store = nullptr;
}

void KWO_FrameAltVarMerge(void) {
  KWO_FRAME *f = KWO_FrameMain;
  if (!f) return;
  AltStore *a = alt_of(f);
  PROBLK *r = f->routine;
  int need = r ? r->nlocals : 0;
  if (a)
    for (auto &kv : *a) need = std::max<int>(need, (int)(kv.first / (int64_t)sizeof(KWO_VARIABLE)) + 1);
  if (need > f->n_locals) {
    int n = f->n_locals ? f->n_locals : 256;
    while (n < need) n *= 2;
    n = std::max(n, 256);
    auto *cells = static_cast<KWO_VARIABLE *>(KWO_MemAlloc(n * (KWO_MEMINT)sizeof(KWO_VARIABLE), "main frame", MSG_LONGJMP));
    std::memset(cells, 0, n * sizeof(KWO_VARIABLE));
    std::memcpy(cells, f->locals, f->n_locals * sizeof(KWO_VARIABLE));
    if (f->locals_separate) KWO_MemFree(f->locals);
    KWO_FrameCold(f)->locals_separate = 1;
    f->locals = cells;
    f->n_locals = n;
  }
  if (a) {
    for (auto &kv : *a) {
      KWO_VARIABLE *cell = &f->locals[kv.first / (int64_t)sizeof(KWO_VARIABLE)];
      KWO_Delvar(cell);
      *cell = *kv.second;
      KWO_MemFree(kv.second);
    }
    delete a;
    f->alt_store = nullptr;
  }
}

void kwo_frame_handlers_end(KWO_FRAME *f, const UCHAR *lo, const UCHAR *hi) {
  auto in_code = [&](const UCHAR *p) { return !lo || (p >= lo && p < hi); };
  if (in_code(f->catch_resume)) {
    f->catch_var = nullptr;
    f->catch_resume = nullptr;
  }
  if (in_code(f->on_ioerror)) f->on_ioerror = nullptr;
}

// Walks the routine's loop set-up records (chained backwards through the
// code offset at byte 8) and copies them to or from a save area.
void kwo_frame::loop_records(PROBLK *r, UCHAR *save, bool to_save) {
  int32_t off = r->loop_chain;
  int k = 0;
  while (off > 0 && k < r->loop_count) {
    UCHAR *ins = r->code + off;
    size_t len = ins[0] == OP_FOR_INIT ? 40 : ins[0] == OP_FOR_INIT_STEP ? 56 : 64;
    if (to_save) std::memcpy(save + 64 * k, ins, len);
    else std::memcpy(ins, save + 64 * k, len);
    off = kwo_code_i32(ins, KWO_OFF_LOOP_PREV);
    k++;
  }
}

// Frees a frame block that never became the running frame: a call failed
// while binding its arguments. The objects its cells held go once the block
// is back, and a CLEANUP method that fails there gives way to the call's
// error.
void kwo_frame::frame_discard(KWO_FRAME *fr) {
  kwo_heap::ErrorRecovery failing;
  kwo_heap::StoreHold hold;
  for (int i = 0; i < fr->n_locals; i++) KWO_Delvar(&fr->locals[i]);
  for (int i = 0; i < fr->ref_n; i++) KWO_Delvar(&fr->ref_cells[i]);
  if (fr->ref_names) { KWO_MemFree(fr->ref_names); KWO_MemFree(fr->ref_vars); KWO_MemFree(fr->ref_cells); }
  if (in_slot(fr)) slot_reset(fr);
  else block_put(fr->block);
}

namespace {

// The common call: a compiled routine that is no method, called with
// positional arguments only, each for a positional parameter. Answers null
// when the call needs the general path (which also reports its errors).
KWO_HOT KWO_VARIABLE **frame_create_plain(PROBLK *r, int argc, UCHAR **pc_in_out,
                                                                      KWO_VARIABLE **stack_top, int is_function,
                                                                      KWO_FRAME *caller, bool from_code) {
  if (argc > r->nparams || ((r->flags & PROBLK_F_FUNCTION) != 0) != (is_function != 0)) return nullptr;
  if (r->flags & PROBLK_F_KEYWORDS)
    if (KWO_IDENT **kwn = kwo_routine_kwnames(r))
      for (int i = 0; i < argc; i++)
        if (kwn[i]) return nullptr;
  if (r->flags & PROBLK_F_PROFILED) KWO_ProfilerRecordCall(r->name, 0, 1);
  bool with_save = r->loop_count && (r->flags & PROBLK_F_ACTIVE);
  KWO_FRAME *f = frame_take(r, caller, with_save ? r->loop_count : 0, argc);
  return frame_bind_enter(f, r, caller, stack_top, argc, argc, nullptr, from_code, with_save, pc_in_out);
}

}  // namespace


namespace {

// Every other call: keywords, _EXTRA and _REF_EXTRA, methods, routines not
// compiled yet, and the errors of all calls.
__attribute__((noinline)) KWO_VARIABLE **frame_create_general(PROBLK *routine, int argc, char *argk,
                                                              UCHAR **pc_in_out, KWO_VARIABLE **stack_top,
                                                              int is_function, KWO_FRAME *caller, bool from_code) {
  PROBLK *r = routine;
  KWO_VARIABLE *self_obj = nullptr;  // object of a substituted _OVERLOADFUNCTION
  if (!r->code) resolve(r, is_function, &self_obj);
  // A method whose first argument is no object reference is a static call:
  // SELF is the null object reference and the arguments bind after it.
  int first = 0;
  if (r->flags & PROBLK_F_METHOD) {
    if (self_obj) {
      first = 1;
    } else if (stack_top) {
      KWO_VARIABLE *a0 = argc > 0 ? stack_top[1 - argc] : nullptr;
      bool is_ref = a0 && a0->type == TYP_OBJREF;
      if ((!is_ref || null_ref(a0)) && !(r->flags & PROBLK_F_STATIC))
        KWO_Message(KWO_M_OBJ_NONSTATIC, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, rname(r));
      if (!is_ref) first = 1;
    }
  }
  bool has_kw = (r->flags & PROBLK_F_KEYWORDS) != 0;
  KWO_VARIABLE **args = stack_top ? stack_top - argc + 1 : nullptr;
  // Without keyword parameters, keyword entries are refused, except _EXTRA
  // values that are undefined: they pass no keywords and are skipped below.
  bool skip_extra = false;
  if (!has_kw) {
    if (argk) {
      if (!args || !kwo_argk_only_undefined_extra(argk, argc, args)) KWO_Message(KWO_M_KEYWORD_ILLEGAL, MSG_LONGJMP);
      skip_extra = true;
    }
    if (KWO_ArgkPositionalCount(argk, argc) + first > r->nparams)
      KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, rname(r));
  }
  if (((r->flags & PROBLK_F_FUNCTION) != 0) != (is_function != 0)) KWO_Message(KWO_M_UPRO_MIXED, MSG_LONGJMP);
  if ((r->flags & PROBLK_F_PROFILED)) KWO_ProfilerRecordCall(r->name, 0, 1);

  // Duplicate keywords among the entries of a routine that collects extras.
  if (argk && (r->flags & (PROBLK_F_EXTRA | PROBLK_F_REF_EXTRA))) {
    const char *prev = nullptr;
    const char *q = argk;
    for (int i = 0; i < argc; i++, q += std::strlen(q) + 1) {
      if (*q && prev && std::strcmp(q, prev) == 0) KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, q, rname(r));
      // An _EXTRA value passed to a by-reference routine must be usable.
      if ((r->flags & PROBLK_F_REF_EXTRA) && q[0] == '0') extra_count(r, args[i]);
      prev = q;
    }
  }

  // (A block of its own: the binding here may free values, and the slot of
  // its depth then stays free for any call that makes.)
  bool with_save = r->loop_count && (r->flags & PROBLK_F_ACTIVE);
  KWO_FRAME *f = frame_take_block(r, with_save ? r->loop_count : 0, 0);
  std::unique_ptr<char, void (*)(char *)> guard(static_cast<char *>(f->block), [](char *b) {
    frame_discard(reinterpret_cast<KWO_FRAME *>(b));
  });
  f->depth = caller ? KWO_FrameDepthOf(caller) + 1 : 1;
  kwo::check_frame_depth(f->depth);  // the guard frees the block
  f->caller = caller;
  f->sp_base = stack_top ? stack_top - argc : KWO_InterpSP;
  f->ref_depth = KWO_InterpRefDepth;
  f->argc = (KWO_UINT)(argc + first);
  if (first) {
    // SELF: a reference of its own to the substituted object, or null.
    KWO_VARIABLE *cell = &f->locals[0];
    if (self_obj) {
      KWO_VarCopy(self_obj, cell);
    } else {
      cell->type = TYP_OBJREF;
      cell->value.hvid = 0;
    }
  }

  ExtraList extra;
  KWO_VARIABLE *extra_val = nullptr;
  bool strict = false;
  int lo = 0;
  int last_kw = -1;
  const char *k = argk;
  int slot = first;
  KWO_IDENT **kwn = kwo_routine_kwnames(r);
  for (int i = 0; i < argc; i++) {
    KWO_VARIABLE *v = args[i];
    if (skip_extra && k && *k) {
      // An undefined _EXTRA value of a routine without keyword parameters.
      f->argc--;
      if (from_code && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    } else if (!has_kw || !k || !*k) {
      if (slot >= r->nparams || (kwn && kwn[slot]))
        KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, rname(r));
      bind(f, slot, v, from_code);
      slot++;
    } else {
      f->argc--;
      size_t L = std::strlen(k);
      bool is_extra = k[0] == '0' && (k[1] == 0 || (k[1] == '0' && k[2] == 0));
      int found = is_extra ? -1 : keyword_find(r, lo, k, L);
      if (found >= 0) {
        bind(f, found, v, from_code);
        lo = found + 1;
        last_kw = found;
      } else if (!is_extra && last_kw >= 0 && std::strncmp(kwn[last_kw]->name, k, L) == 0) {
        KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, k, rname(r));
      } else if (is_extra) {
        if (extra_val) KWO_Message(KWO_M_KEYWORD_DUP, MSG_LONGJMP, "_EXTRA", rname(r));
        extra_val = v;
        strict = k[1] == '0';
      } else if (r->flags & (PROBLK_F_EXTRA | PROBLK_F_REF_EXTRA)) {
        route_other(f, r, nullptr, k, v, true, extra, from_code, false);
      } else {
        KWO_Message(KWO_M_KEYWORD_BAD, MSG_LONGJMP, k, rname(r));
      }
    }
    if (k) k += std::strlen(k) + 1;
  }
  if (extra_val) {
    extra_apply(f, caller, r, extra_val, strict, extra, from_code);
    if (from_code && (extra_val->flags & VAR_TEMPORARY)) KWO_Deltmp(extra_val);
  }
  if (!extra.names.empty()) {
    int p = param_named(r, (r->flags & PROBLK_F_EXTRA) ? "_EXTRA" : "_REF_EXTRA");
    if (p >= 0 && (r->flags & PROBLK_F_EXTRA)) {
      KWO_VARIABLE *sv = KWO_StructBuildFromValues(extra.values.data(), (int)extra.values.size(), nullptr,
                                                   extra.names.data(), 0, 1, 1);
      bind(f, p, sv, true);
    }
  }
  if ((r->flags & PROBLK_F_REF_EXTRA) && f->ref_n) {
    int p = param_named(r, "_REF_EXTRA");
    if (p >= 0) {
      KWO_VARIABLE *names = nullptr;
      auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, f->ref_n, KWO_ARR_INI_ZERO, &names));
      for (int j = 0; j < f->ref_n; j++) KWO_StrStore(&s[j], f->ref_names[j]->name);
      bind(f, p, names, true);
    }
  }

  // Loop state of an outer activation of the same routine is saved.
  if (with_save) loop_records(r, f->loop_save, true);
  else if (r->loop_count) r->flags |= PROBLK_F_ACTIVE;

  guard.release();
  return frame_enter(f, caller, r, pc_in_out);
}

}  // namespace

namespace {


// Length of a keyword string of argc entries.
int argk_len(const char *argk, int argc) {
  const char *q = argk;
  for (int i = 0; i < argc; i++) q += std::strlen(q) + 1;
  return (int)(q - argk);
}

// The plan of a call whose general binding just succeeded, when it has one.
void kw_plan_record(PROBLK *r, int argc, const char *argk, int is_function) {
  const uint32_t refuse = PROBLK_F_METHOD | PROBLK_F_EXTRA | PROBLK_F_REF_EXTRA | PROBLK_F_PROFILED;
  if (!argk || argc > 16 || (r->flags & refuse) || !(r->flags & PROBLK_F_KEYWORDS) || !r->code) return;
  if (((r->flags & PROBLK_F_FUNCTION) != 0) != (is_function != 0)) return;
  int len = argk_len(argk, argc);
  if (len > (int)sizeof(KwPlan::text)) return;
  KWO_IDENT **kwn = kwo_routine_kwnames(r);
  KwPlan plan;
  int slot = 0, lo = 0, npos = 0;
  const char *k = argk;
  for (int i = 0; i < argc; i++, k += std::strlen(k) + 1) {
    if (!*k) {
      if (slot >= r->nparams || (kwn && kwn[slot])) return;
      plan.slot[i] = (int16_t)slot++;
      npos++;
      continue;
    }
    if (k[0] == '0') return;  // _EXTRA or _STRICT_EXTRA
    int found = keyword_find(r, lo, k, std::strlen(k));
    if (found < 0) return;
    plan.slot[i] = (int16_t)found;
    lo = found + 1;
  }
  plan.argk = argk;
  plan.routine = r;
  plan.generation = kwo_method_generation;
  plan.argc = argc;
  plan.npos = npos;
  plan.len = len;
  static uint32_t serials = 0;
  plan.serial = ++serials ? serials : ++serials;
  std::memcpy(plan.text, argk, (size_t)len);
  kw_plan_at(argk) = plan;
}

// Whether the plan was made for this keyword string's place, routine and
// argument count, is still valid, and the routine still binds as planned
// (its text is compared by the caller where it may have changed).
inline bool plan_fits(const KwPlan &plan, PROBLK *r, const char *argk, int argc, int is_function) {
  return plan.argk == argk && plan.routine == r && plan.generation == kwo_method_generation && plan.argc == argc &&
         r->code && ((r->flags & PROBLK_F_FUNCTION) != 0) == (is_function != 0) &&
         !(r->flags & (PROBLK_F_METHOD | PROBLK_F_EXTRA | PROBLK_F_REF_EXTRA | PROBLK_F_PROFILED));
}

// A call with keywords bound by its plan; null when there is none.
KWO_VARIABLE **frame_create_planned(PROBLK *r, int argc, char *argk, UCHAR **pc_in_out, KWO_VARIABLE **stack_top,
                                    int is_function, KWO_FRAME *caller, bool from_code) {
  const KwPlan &plan = kw_plan_at(argk);
  if (!plan_fits(plan, r, argk, argc, is_function) || std::memcmp(plan.text, argk, (size_t)plan.len) != 0)
    return nullptr;
  bool with_save = r->loop_count && (r->flags & PROBLK_F_ACTIVE);
  KWO_FRAME *f = frame_take(r, caller, with_save ? r->loop_count : 0, 0);
  return frame_bind_enter(f, r, caller, stack_top, argc, plan.npos, plan.slot, from_code, with_save, pc_in_out);
}

// Whether instruction ins is of the code of caller's compiled routine (not
// the main level's, whose statements typed at the prompt reuse their
// buffer): such an instruction stays as it is until a routine is compiled or
// freed, which retires the plans.
inline bool in_own_code(const KWO_FRAME *caller, const UCHAR *ins) {
  const PROBLK *cr = caller->routine;
  return cr && cr != &KWO_MainProgram && caller != KWO_FrameMain && ins >= cr->code && ins < cr->code + cr->code_len;
}

}  // namespace

// A call with keywords from code, by the plan of an earlier call from the
// same site: the arguments pushed in parameter order (the instruction's
// permutation is the identity), the routine in no outer activation with loop
// state. Null when the call goes the general way.
KWO_VARIABLE **kwo_frame_call_planned(PROBLK *r, UCHAR *ins, UCHAR **pc, KWO_VARIABLE **stack_top, int is_function) {
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  if (argc >= 256) return nullptr;
  UCHAR *perm = ins + KWO_OFF_CALL_PERM;
  auto *argk = reinterpret_cast<char *>(perm + argc);
  KWO_FRAME *caller = KWO_FrameCurrent;
  if (!caller || (r->loop_count && (r->flags & PROBLK_F_ACTIVE))) return nullptr;
  KwPlan &plan = kw_plan_at(argk);
  if (!plan_fits(plan, r, argk, argc, is_function)) return nullptr;
  // Once seen in a routine's own code (in_own_code), the site's keyword
  // text and order need no new look.
  if (plan.site != ins) {
    if (std::memcmp(plan.text, argk, (size_t)plan.len) != 0) return nullptr;
    for (int i = 0; i < argc; i++)
      if (perm[i] != i) return nullptr;
    if (in_own_code(caller, ins)) plan.site = ins;
  }
  KWO_FRAME *f = frame_take_planned(r, caller, plan.serial);
  return frame_bind_enter(f, r, caller, stack_top, argc, plan.npos, plan.slot, true, false, pc);
}

bool kwo_frame_plan_permuted(PROBLK *r, UCHAR *ins, int is_function) {
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  if (argc >= 256) return false;
  auto *argk = reinterpret_cast<char *>(ins + KWO_OFF_CALL_PERM + argc);
  KWO_FRAME *caller = KWO_FrameCurrent;
  if (!caller) return false;
  KwPlan &plan = kw_plan_at(argk);
  if (!plan_fits(plan, r, argk, argc, is_function) || std::memcmp(plan.text, argk, (size_t)plan.len) != 0 ||
      !in_own_code(caller, ins))
    return false;
  plan.psite = ins;
  return true;
}

KWO_VARIABLE **KWO_FrameCreate(PROBLK *routine, int argc, char *argk, UCHAR **pc_in_out, KWO_VARIABLE **stack_top,
                               int is_function) {
  KWO_FRAME *caller = KWO_FrameCurrent;
  bool from_code = caller && pc_in_out && *pc_in_out;
  if (!caller) return frame_create_general(routine, argc, argk, pc_in_out, stack_top, is_function, caller, from_code);
  if (!argk && stack_top && routine->code && !(routine->flags & PROBLK_F_METHOD)) {
    if (KWO_VARIABLE **sp = frame_create_plain(routine, argc, pc_in_out, stack_top, is_function, caller, from_code))
      return sp;
    return frame_create_general(routine, argc, argk, pc_in_out, stack_top, is_function, caller, from_code);
  }
  if (argk && stack_top) {
    if (KWO_VARIABLE **sp =
            frame_create_planned(routine, argc, argk, pc_in_out, stack_top, is_function, caller, from_code))
      return sp;
    KWO_VARIABLE **sp = frame_create_general(routine, argc, argk, pc_in_out, stack_top, is_function, caller, from_code);
    if (KWO_FrameCurrent->routine == routine) kw_plan_record(routine, argc, argk, is_function);
    return sp;
  }
  // A method called on a live object binds its arguments as any routine does.
  if (!argk && stack_top && routine->code &&
      (!(routine->flags & PROBLK_F_METHOD) ||
       (argc > 0 && stack_top[1 - argc]->type == TYP_OBJREF && !null_ref(stack_top[1 - argc]))))
    if (KWO_VARIABLE **sp = frame_create_plain(routine, argc, pc_in_out, stack_top, is_function, caller, from_code))
      return sp;
  return frame_create_general(routine, argc, argk, pc_in_out, stack_top, is_function, caller, from_code);
}

namespace {

inline void release_cells(KWO_FRAME *f, KWO_VARIABLE **result) {
  auto keep = [&](KWO_VARIABLE *cell) {
    if (result && *result == cell && (cell->type != TYP_UNDEFINED || (cell->flags & VAR_NULL))) {
      KWO_VARIABLE *t = KWO_Gettmp();
      *t = *cell;
      t->flags = (UCHAR)((cell->flags & ~VAR_CONSTANT) | VAR_TEMPORARY);
      cell->type = TYP_UNDEFINED;
      cell->flags = 0;
      *result = t;
    }
  };
  if (f->ref_names) {
    for (int i = 0; i < f->ref_n; i++) {
      keep(&f->ref_cells[i]);
      KWO_Delvar(&f->ref_cells[i]);
    }
    KWO_MemFree(f->ref_names);
    KWO_MemFree(f->ref_vars);
    KWO_MemFree(f->ref_cells);
    f->ref_names = nullptr;
    f->ref_vars = nullptr;
    f->ref_cells = nullptr;
  }
  f->ref_n = f->ref_cap = 0;
  KWO_VARIABLE *cells = f->locals;
  for (int i = 0, n = f->n_locals; i < n; i++) {
    keep(&cells[i]);
    clear_cell(&cells[i]);
  }
  if (AltStore *a = alt_of(f)) {
    for (auto &kv : *a) keep(kv.second);
    alt_release(f);
  }
}

// A copy of defined v in a new temporary of the running frame's level.
KWO_VARIABLE *result_copy(KWO_VARIABLE *v) {
  KWO_VARIABLE *t = KWO_Gettmp();
  KWO_VarCopy(v, t);
  return t;
}

}  // namespace

void kwo_frame_release_cells(KWO_FRAME *f, KWO_VARIABLE **result) { release_cells(f, result); }

int KWO_FrameOnError(const KWO_FRAME *f) {
  // A call takes its caller's mode unless it sets its own, so a call records
  // nothing for it.
  bool inherited = false;
  for (; f; f = KWO_FrameCaller(f), inherited = true)
    if (f->on_error_own) {
      int mode = f->on_error_own - 1;
      return inherited && mode == 3 ? 2 : mode;
    }
  return 0;
}

KWO_INTERP_STACK *KWO_FrameSegment(const KWO_FRAME *f) {
  // Segments never move, and the caller's position lies in the one current
  // at entry; a call records nothing for it.
  KWO_VARIABLE **p = sp_return_of(f);
  for (KWO_INTERP_STACK *s = KWO_InterpStackCurrent; s; s = s->prev)
    if (p >= s->base && p <= s->end) return s;
  return KWO_InterpStackCurrent;
}


KWO_VARIABLE **kwo_frame_call(PROBLK *r, int argc, UCHAR **pc, KWO_VARIABLE **stack_top, int is_function,
                              bool live_self) {
  return call_plain(r, argc, pc, stack_top, is_function, live_self);
}

KWO_VARIABLE **kwo_frame_return(UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding) {
  return return_plain(pc_out, sp, unwinding);
}

KWO_VARIABLE **KWO_FrameReturn(UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f || f == KWO_FrameMain || !KWO_FrameCaller(f)) {
    KWO_Message(KWO_M_UPRO_NOMAINRET, MSG_LONGJMP);
    return sp;
  }
  return kwo_frame_return(pc_out, sp, unwinding);
}


namespace kwo_frame {

// Every other return: loop state, the by-reference list, alternate cells,
// keyword cleanup, statement buffers, stack segments, unwinding, the profiler.
// Kept out of line so that the common return above saves few registers.
__attribute__((noinline)) KWO_VARIABLE **frame_return_general(KWO_FRAME *f, UCHAR **pc_out, KWO_VARIABLE **sp,
                                                              int unwinding) {
  levels_check();
  PROBLK *r = f->routine;
  // (A call abandoned by an error is not counted: it reports no return.)
  if ((r->flags & PROBLK_F_PROFILED) && !unwinding) KWO_ProfilerRecordCall(r->name, 0, 0);
  if (f->loop_save) {
    if (r->flags & PROBLK_F_ACTIVE) loop_records(r, f->loop_save, false);
  } else {
    r->flags &= ~(uint32_t)PROBLK_F_ACTIVE;
  }
  KWO_VARIABLE *result = nullptr;
  if ((r->flags & PROBLK_F_FUNCTION) && !unwinding) result = *sp--;
  if (f->kw_cleanup) kwo_kw_cleanup_frame(f);
  // A RETURN run by an EXECUTE abandons the statements that ran it: their
  // pending operands stay below the statement string's own.
  KWO_VARIABLE **sp_want = f->sp_base;
  if (f->exec_buffers && !unwinding)
    if (KWO_VARIABLE **b = kwo_execute_return_base(f)) sp_want = b;
  if (!unwinding && sp != sp_want)
    KWO_Message(KWO_M_INTERR, MSG_RET, "Interpreter stack not aligned properly during user return");
  // Segments pushed by or since the call go; the caller's operands wait in
  // the segment that was current at entry.
  KWO_INTERP_STACK *entry_segment = KWO_FrameSegment(f);
  while (KWO_InterpStackCurrent && KWO_InterpStackCurrent != entry_segment) {
    KWO_VARIABLE **creator = KWO_InterpStackPop();
    (void)creator;
  }
  // A result living in a heap variable is held while the locals go, so that
  // losing its last reference there cannot free it under us. While counting
  // is off nothing is freed by losing references: the result stays where it
  // lives.
  KWO_HVID hid = 0;
  bool res_in_frame = result && !(result->flags & VAR_TEMPORARY) && in_frame(f, result);
  // A function's result is a value. One that is no cell of the frame (the
  // caller's variable through a parameter, a COMMON or system variable, a
  // pointer's or object's data) goes back as a copy, made while the frame
  // still stands, so that the caller never gets its own variable back to
  // change. A heap variable's value may instead move (below). (An
  // undefined one stays as it is: there is no value to copy, and what
  // reads it names the variable that is undefined.)
  const bool outside = result && !(result->flags & (VAR_TEMPORARY | VAR_CONSTANT)) && !res_in_frame &&
                       (result->type != TYP_UNDEFINED || (result->flags & VAR_NULL));
  if (outside && KWO_HeapRefCount_IsEnabled()) {
    KWO_HEAPVAR *hv = KWO_HeapVarFromVar(result);
    if (hv) {
      hid = hv->id;
      KWO_HeapIncrRefCount(&hid, 1);
    }
  }
  if (outside && !hid) result = result_copy(result);
  KWO_VARIABLE *returned_cell = res_in_frame ? result : nullptr;
  {
    // The objects the cells held are destroyed once every cell is released:
    // a CLEANUP method that fails leaves no cell half released behind.
    kwo_heap::StoreHold hold;
    release_cells(f, result ? &result : nullptr);
    // An undefined local stays behind (its cell may be gone with the frame's
    // alternate store): the caller gets an undefined temporary.
    if (returned_cell && result == returned_cell) result = KWO_Gettmp();
    if (hid) {
      KWO_HEAPVAR *hv = KWO_HeapVarHashFind(hid);
      if (hv && hv->refcount <= 1 && !(hv->flags & KWO_HV_EXEMPT)) {
        // The frame held the last reference: the value moves into a temporary.
        KWO_VARIABLE *t = KWO_Gettmp();
        *t = hv->value;
        t->flags = (UCHAR)((hv->value.flags & ~VAR_CONSTANT) | VAR_TEMPORARY);
        hv->value.type = TYP_UNDEFINED;
        hv->value.flags = 0;
        KWO_HeapVarDelete(hid, nullptr, 0);
        result = t;
      } else if (hv) {
        // Others still hold it: the caller gets a copy of the value.
        result = result_copy(result);
        KWO_HeapDecrRefCount(&hid, 1);
      } else {
        // (Freed outright meanwhile: nothing is left to copy.)
        result = KWO_Gettmp();
      }
    }
  }
  auto *level = reinterpret_cast<KWO_TEMPVAR *>(f->temp_level);
  KWO_TempPoolReturn(result && (result->flags & VAR_TEMPORARY) ? result : nullptr, level);
  if (f->exec_buffers) kwo_execute_frame_gone(f, &result);
  KWO_FRAME *caller = KWO_FrameCaller(f);
  sp = sp_return_of(f);
  if (result) *++sp = result;
  if (f->locals_separate) KWO_MemFree(f->locals);
  if (in_slot(f)) slot_reset(f);
  else block_put(f->block);
  KWO_FrameCurrent = caller;
  if (pc_out) *pc_out = caller->resume;
  KWO_InterpSP = sp;
  if (KWO_HeapPendingFreeCount && !unwinding) KWO_HeapRunPendingFrees();
  return sp;
}

}  // namespace

KWO_VARIABLE **KWO_InterpUnwindTo(KWO_FRAME *target, KWO_VARIABLE **sp) {
  if (!target) target = KWO_FrameMain;
  // The objects the frames held are destroyed once the unwinding is done: a
  // CLEANUP method that fails cannot stop it half way (RETALL still reaches
  // the main level); its error comes after.
  kwo_heap::StoreHold hold;
  KWO_InterpUnwindTarget = target;
  while (KWO_FrameCurrent && KWO_FrameCurrent != target && KWO_FrameCurrent != KWO_FrameMain) {
    if (KWO_FrameCurrent->native_entry) {
      // The native caller's activation finishes the unwinding.
      throw kwo::LongJump{kwo::JUMP_RETALL};
    }
    KWO_TempPoolControl(2);
    UCHAR *pc = nullptr;
    sp = KWO_FrameReturn(&pc, sp, 1);
  }
  KWO_InterpUnwindTarget = nullptr;
  if (KWO_FrameCurrent == target) kwo_execute_unwound(target);
  if (KWO_FrameCurrent == KWO_FrameMain && !KWO_FrameMain->exec_buffers) {
    KWO_InterpRefDepth = 0;
    KWO_StructRefReset();
  }
  return sp;
}

PROBLK *KWO_RoutineDefNew(int64_t size_hint, int action, KWO_MSG_ERRSTATE *errstate) {
  int64_t size = size_hint <= 2048 ? 16384 : std::max<int64_t>(8 * size_hint, 16384);
  PROBLK *r = KWO_ProgramBlockAlloc();
  if (!r) return nullptr;
  if (!KWO_ProgramBlockResize(r, (int32_t)(size / 2), (int32_t)(size / 2), "creating new program definition", action,
                              errstate))
    return nullptr;
  return r;
}
