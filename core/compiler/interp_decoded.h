// The pre-decoded form of compiled routines, kept beside the stored code:
// its records, the tables that find a form's entries, and the building of
// forms. The decoded form runs in its own loop (interp_decoded_loop.cpp),
// which the interpreter loop enters.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "collections/direct_method.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"

namespace kwo_decoded {

// The pre-decoded form of a routine's code. Each stored instruction has one
// decoded entry (so a jump may land on any of them) holding the handler it
// runs, the stored position it stands for and its operands read out of the
// code; a decoded entry that covers a fused sequence names the entry after
// it. It runs the rounds of a FOR loop whose whole body it covers, and
// routine bodies from their first instruction: a call of a compiled routine
// with positional arguments (or keywords bound by the site's plan) makes the
// frame as the stored form does and goes on in the callee's decoded form,
// and the callee's RETURN comes back into the caller's. Wherever a guard
// fails (a breakpoint, a step, an interrupt, a pending timer, an operand of
// another type, an instruction it does not cover) execution goes on in the
// stored form at the stored instruction, with the operand stack as the
// stored form has it there; the frames are the same in both forms, so the
// callers waiting go on in the stored form too. The stored code stays the
// routine's only code for everyone else.
enum DecodedKind : uint8_t {
  D_EXIT, D_LINE, D_LINE2, D_ARITH, D_ADD_LONG, D_FOR_NEXT, D_PUSH_LOCAL, D_PUSH_PARAM, D_PUSH_CONST,
  D_BINOP, D_CMP_JUMP, D_JUMP, D_ASSIGN, D_CALL, D_METHOD, D_TAG_FETCH, D_RETURN, D_SYSCALL, D_SUBSCRIPT,
  D_SUBSCRIPT_STORE, D_SWAP, D_FOREACH_NEXT, D_FOREACH_ROUND,
  // The call and return shapes (fuse_call_return in interp_decoded.cpp):
  // local arguments pushed by the call's own step, a last argument that is
  // an operator on two operands (its value made in the staging cell the
  // callee's binding moves it out of, no temporary from the pool), the
  // result stored by the caller's, RETURN
  // of an operator on two operands, and a comparison of two operands with
  // its branch; RETURN of an operator on a tag of SELF and one operand.
  D_PUSH_CALL, D_OP_CALL, D_STORE_RESULT, D_RETURN_OP, D_CMP_JUMP_OPS, D_RETURN_TAG_OP,
  // A FOR step on a variable of one type, made from D_FOR_NEXT by its first
  // round; D_FOR_STEP is the step with an increment.
  D_FOR_LONG, D_FOR_LONG64, D_FOR_INT, D_FOR_DOUBLE, D_FOR_FLOAT, D_FOR_STEP,
  // D_ARITH made for the operands' type by its first run.
  // (D_ADD_LONG is "x += y" on LONG locals.)
  D_ARITH_LONG, D_ARITH_LONG64, D_ARITH_DOUBLE, D_ARITH_INT, D_ARITH_FLOAT,
  // Handlers only: a D_FOREACH_ROUND entry's step for one element size.
  D_FOREACH_ROUND1, D_FOREACH_ROUND2, D_FOREACH_ROUND4, D_FOREACH_ROUND8,
  // Handlers only: D_LINE and D_LINE2 once passed in this form.
  D_LINE_FAST, D_LINE2_FAST,
  // Handler only: D_FOR_LONG that runs its one-entry body itself.
  D_FOR_LONG_TIGHT,
  D_KINDS
};

// Where an operand of the fused shapes comes from (two bits an operand in
// DIns::argc): a local's cell offset, a parameter's number, or a constant
// cell's offset from its push instruction.
enum FusedSource : uint8_t { SRC_LOCAL, SRC_PARAM, SRC_CONST };
// D_RETURN_TAG_OP's argc bits: the tag of SELF is the left operand; the
// other (left) operand is the operand stack's top entry.
constexpr uint16_t kTagLeft = 0x4000, kTagStack = 0x2000;

struct Decoded;

// A call site's guess: the decoded form a routine's code had in a
// generation of the method lookup (null: the routine runs stored).
struct CallCache {
  const PROBLK *routine;
  const UCHAR *code;
  uint64_t generation;
  Decoded *form;
  // The first entry a new frame of the routine starts at (null: it runs
  // stored): what call_entry answers for every such frame while the
  // generation holds (a routine compiled or profiled moves it).
  struct DIns *entry;
  // D_CALL: the form is there and the routine fits the site's positional
  // call (kwo_frame::site_fit, its cells covering the form's operands).
  bool fit;
};

// A method call site's guess: the compiled method that the call resolved to
// for an object whose instance has definition sdef, in a generation of the
// method lookup, and whether that method has a getter's shape (when it has
// not, no getter test is made at the call). Or, with routine null, the
// number of the direct form of the built-in method it resolved to, when it
// has one (kwo_coll::direct_method; else 0), and the offset of the store
// field it works on.
struct MethodSite {
  const KWO_STRUCTDEF *sdef;
  PROBLK *routine;
  uint64_t generation;
  bool getter_shape;  // (D_RETURN_TAG_OP, whose msite holds the tag's definition: the tag is a LONG)
  uint8_t direct;
  int32_t handle;
};

struct DIns {
  void *h;            // handler
  UCHAR *at;          // stored position
  int32_t next;       // distance to the entry after this one (after the fused sequence)
  int32_t target;     // D_FOR_NEXT, D_FOREACH_*: distance to the loop body; D_JUMP, D_CMP_JUMP(_OPS): to the jump's
                      // target; D_RETURN_OP, D_RETURN_TAG_OP: to the RETURN's entry
  DIns *after;        // the entry dp + next: one load
  DIns *go;           // the FOR steps: where a round that goes on starts (the body, or past its boundary
                      // when nothing in the body can change what it tests)
  uint32_t o1, o2, ox;  // D_ARITH: local cell offsets of l, r and x; o1 of the push entries: their operand;
                        // the FOR steps: rounds left before the next poll (o1) and rounds between polls (o2);
                        // o1 of D_FOREACH_ROUND: target in bytes; D_RETURN_TAG_OP: o1 the other operand,
                        // o2 the distance to its push entry, ox the tag's index last found; D_LINE, D_LINE2:
                        // ox the stored instruction's first two bytes as the entry last passed them
  UCHAR *rk;          // D_ARITH: the constant cell r is instead (null: r is a local)
  UCHAR *init;        // D_FOR_NEXT, D_FOREACH_*: the loop's set-up instruction; D_RETURN_TAG_OP: the
                      // tag fetch's first instruction
  PROBLK *callee;     // D_CALL: the routine the instruction names
  KWO_SYSFUN_DEF2 *sysrtn;  // D_SYSCALL: the built-in routine it names
  char *argk;         // D_SYSCALL: the call's keyword list in the code (null: positional only)
  CallCache cache;    // D_CALL, D_METHOD
  MethodSite msite;   // D_METHOD
  uint16_t argc;      // D_CALL, D_METHOD, D_SYSCALL; D_SUBSCRIPT, D_SUBSCRIPT_STORE: the subscripts' count;
                      // D_PUSH_CALL: the locals pushed; D_OP_CALL, D_RETURN_OP, D_CMP_JUMP_OPS: the operands' sources;
                      // D_RETURN_TAG_OP: the other operand's source at its entry's place, kTagLeft, kTagStack
  UCHAR op;           // D_LINE, D_RETURN: stored opcode; D_ARITH, D_BINOP, D_CMP_JUMP: the operator;
                      // D_FOREACH_ROUND: the element type its sized round takes
  UCHAR kind;
  bool x_operand;     // D_ARITH: x is also an operand ("x op= b")
  bool fn;            // D_CALL, D_METHOD, D_SYSCALL: a function call
  bool planned;       // D_CALL: with keywords, bound by the site's plan
  bool tight;         // D_FOR_NEXT: the settled body is one D_ARITH entry (D_FOR_LONG_TIGHT)
  uint8_t reg;        // the typed handler's kind (interp_reg.h), 0 for the kind's own
  uint8_t rop;        // the typed handler's operator (a constant subtracted is added negated); of a
                      // comparison, its result for x < y, x == y and x > y in bits 0 to 2
  int64_t imm;        // a typed handler's constant operand
};

struct Decoded {
  const UCHAR *code = nullptr;  // the stored code it was made from
  int32_t code_len = 0;
  uint64_t local_limit = 0;     // bytes of locals an entry's operands need
  std::vector<DIns> ins;
  std::vector<int32_t> index;   // stored offset -> entry, -1 inside an instruction
};

// The resume point of the caller of a frame of depth d that the innermost
// decoded loop made, from that loop's waiting entries (entries: its
// kwo_frame::g_waiting record): the stored position of the entry the caller
// goes on at, which stands for the instruction after its call.
inline UCHAR *waiting_resume(void *const *entries, int32_t base_depth, int32_t d) {
  return static_cast<const DIns *>(entries[d - base_depth - 1])->at;
}

// Stored form only (a debug setting, KWO_INTERP_STORED_FORM), read once;
// set_stored_form_forced changes it for the rest of the process (the
// differential fuzz target runs each input in both forms).
bool stored_form_forced();
void set_stored_form_forced(bool on);

// Decoded activations running (native code run from one may start another);
// forms dropped meanwhile are freed once none runs, as a running one may
// still hold entries of them.
extern int g_decoded_active;

// The entries where the rounds of a FOR or FOREACH loop run in the decoded
// form, by the stored set-up instruction; entry null: stay in the stored form (a body
// the decoded form does not cover).
struct DecodedFront {
  const UCHAR *ins;
  uint64_t generation;
  DIns *entry;
  uint64_t local_limit;
  uint32_t reentries;  // rounds that came back to it from the stored form
};
extern DecodedFront g_decoded_front[256];
// Calls made by the stored form, by routine.
extern CallCache g_call_front[256];

// The decoded form of r while it holds, made again when the code changed;
// null for code that cannot be walked.
Decoded *decoded_form(PROBLK *r);
// A call site's guess made again for routine r.
Decoded *call_form_slow(PROBLK *r, CallCache *c);
// The FOR loop entry for the loop set up at ins, found and kept in its slot.
DIns *decoded_entry_slow(UCHAR *ins, KWO_FRAME *f);

// The decoded entry frame f of routine r (just made by a call) starts at, or
// null when it runs in the stored form; c is the call site's cache.
inline DIns *call_entry(PROBLK *r, KWO_FRAME *f, CallCache *c) {
  Decoded *d = c->routine == r && c->code == r->code && c->generation == kwo_method_generation
                   ? c->form
                   : call_form_slow(r, c);
  if (!d || (r->flags & PROBLK_F_PROFILED) || f->exec_buffers ||
      d->local_limit > (uint64_t)f->n_locals * sizeof(KWO_VARIABLE))
    return nullptr;
  return d->ins.data();
}

// call_entry for a new frame of r made by a decoded call site, the site's
// cache c checked by routine and generation alone.
DIns *site_entry_slow(PROBLK *r, CallCache *c);
inline DIns *site_entry(PROBLK *r, CallCache *c, uint64_t generation) {
  return c->routine == r && c->generation == generation ? c->entry : site_entry_slow(r, c);
}

inline CallCache *call_front(PROBLK *r) { return &g_call_front[(reinterpret_cast<uintptr_t>(r) >> 4) & 255]; }

// The decoded entry the rounds of the loop set up at ins (its FOR_INIT or
// FOREACH_INIT) start at, or null.
inline DIns *decoded_loop_entry(UCHAR *ins, KWO_FRAME *f) {
  const DecodedFront &fe = g_decoded_front[(reinterpret_cast<uintptr_t>(ins) >> 2) & 255];
  DIns *e;
  uint64_t limit;
  if (fe.ins == ins && fe.generation == kwo_method_generation) {
    e = fe.entry;
    limit = fe.local_limit;
  } else {
    e = decoded_entry_slow(ins, f);
    limit = e ? g_decoded_front[(reinterpret_cast<uintptr_t>(ins) >> 2) & 255].local_limit : 0;
  }
  if (!e || (f->routine->flags & PROBLK_F_PROFILED) || f->exec_buffers ||
      limit > (uint64_t)f->n_locals * sizeof(KWO_VARIABLE))
    return nullptr;
  return e;
}

// The entry a round of the loop set up at init starts at when the round
// began in the stored form (a call's first round, its keyword plan made
// there, say); a few times only, for a loop whose guard keeps failing runs
// better in the stored form alone.
inline DIns *decoded_loop_reentry(UCHAR *init, KWO_FRAME *f) {
  DecodedFront &fe = g_decoded_front[(reinterpret_cast<uintptr_t>(init) >> 2) & 255];
  if (fe.ins != init || fe.reentries >= 4 || (!fe.entry && fe.generation == kwo_method_generation)) return nullptr;
  // The first round's call may have compiled or resolved something: the
  // entry is then made again for the new generation.
  uint32_t n = fe.reentries + 1;
  DIns *e = decoded_loop_entry(init, f);
  if (fe.ins == init) fe.reentries = n;
  return e;
}

}  // namespace kwo_decoded

// The decoded form's handlers by kind (the interpreter loop's labels).
void *const *kwo_decoded_handlers();
