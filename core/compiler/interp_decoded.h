// The decoded form of compiled code, kept beside the stored code: its
// records, the tables that find a form's entries, and the building of
// forms. The decoded form runs in its own loop (interp_decoded_loop.cpp),
// which the interpreter loop enters at a routine's start, at a statement
// boundary and at the rounds of a loop.
//
// The builder (interp_decoded.cpp) walks the stored code with a picture of
// the operand stack: a push of a local, a parameter or a constant makes no
// entry, it is named in the picture, and the entry that takes the operand
// reads it where it lies; a value an entry makes goes into the slot of the
// operand stack where the stored form would have pushed it, pointing at
// that slot's scratch cell (a plain scalar, owning nothing) or at a
// temporary. An operator followed by the store of its value into a local
// stores it there itself; a comparison followed by its conditional jump
// branches. Each entry first runs the typed handler its operands' types
// chose on its first run (a guard on the types, and on failure the choice
// made again), and the generic handler for everything else: it writes the
// operands the picture names into their slots (the flush), so that the
// operand stack is what the stored form has there, and calls the service
// the stored form calls. So no instruction sends the code back to the
// stored form by itself; the stored form runs only from a breakpoint, a
// step, the profiler, or an instruction that leaves the activation (STOP,
// RETALL, an EXECUTE statement). Every entry stands for a stored position
// (its instruction) and can hand back there with the operand stack flushed.
#pragma once
#include "compiler/hot_inline.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/interp_int.h"
#include "compiler/method_cache.h"

namespace kwo_decoded {

// ---- Operands ----
// An operand word: a byte offset (a multiple of 8) from the place's base in
// the running frame, the place in its low three bits:
//   LOCAL  a cell of the frame's locals
//   PARAM  a parameter's pointer (bound by reference, or its own cell)
//   CONST  a constant cell of the form's pool
//   SLOT   an operand-stack slot of the frame, by its scratch cell: each
//          slot has one, and the value of a slot the picture names as such
//          is its scratch cell, a plain scalar owning nothing, unless the
//          cell is marked (kScratchMark): then it is what the slot itself
//          points at (a temporary or a reference a generic step left)
//   REF    a cell named by its address in the form's table (a COMMON
//          variable: its block lives as long as the routine's code)
// (PARAM and REF are the places read through a pointer: place & 4. The
// loop keeps each place's base less its place number, so that the base
// plus the whole word is the address: operand_cell.)
// The numeric types, as a mask of type codes (all below 16): what the
// scalar ways and the frame-free routines take.
constexpr uint32_t kNumberTypes = (1u << TYP_BYTE) | (1u << TYP_INT) | (1u << TYP_LONG) | (1u << TYP_FLOAT) |
                                  (1u << TYP_DOUBLE) | (1u << TYP_COMPLEX) | (1u << TYP_DCOMPLEX) | (1u << TYP_UINT) |
                                  (1u << TYP_ULONG) | (1u << TYP_LONG64) | (1u << TYP_ULONG64);
enum Place : uint32_t { P_NONE = 0, P_LOCAL = 1, P_CONST = 2, P_SLOT = 3, P_PARAM = 4, P_REF = 5 };
constexpr bool by_pointer(uint32_t place) { return (place & 4) != 0; }
constexpr uint32_t kPlaceMask = 7;
constexpr uint32_t operand(Place p, uint32_t v) { return (v & ~kPlaceMask) | (uint32_t)p; }
constexpr Place place_of(uint32_t w) { return (Place)(w & kPlaceMask); }
constexpr uint32_t value_of(uint32_t w) { return w & ~kPlaceMask; }
// The words of slot i, parameter n and pool cell k, and their numbers back.
constexpr uint32_t slot_word(uint32_t i) { return operand(P_SLOT, i * 24u); }
constexpr uint32_t param_word(uint32_t n) { return operand(P_PARAM, n * 8u); }
constexpr uint32_t const_word_at(uint32_t k) { return operand(P_CONST, k * 24u); }
constexpr uint32_t slot_of(uint32_t w) { return value_of(w) / 24u; }
constexpr uint32_t param_of(uint32_t w) { return value_of(w) / 8u; }
// The type byte of a marked scratch cell (no type is this large).
constexpr UCHAR kScratchMark = 0xff;

// ---- Entries ----
// Handler kinds, the loop's labels in this order (the typed ones follow,
// interp_decoded_ops.h).
#define KWO_D_KINDS(X)                                                                                       \
  X(EXIT) X(LINE) X(LINE_FAST) X(LINE_PAIR) X(FLUSH) X(JUMP) X(TRUTH_JUMP) X(ANDOR_JUMP) X(CMP_JUMP) X(CMP_JUMP_GEN) X(BINOP)           \
  X(BINOP_SCALAR) X(BINOP_GEN) X(UNOP) X(ASSIGN) X(POP) X(INCDEC) X(FOR_INIT) X(FOR_NEXT) X(FOREACH_INIT)    \
  X(FOREACH_NEXT) X(CASE_TEST) X(SUBSCRIPT) X(SUBSCRIPT_STORE) X(TAG_FETCH) X(TAG_STORE) X(CHAIN) X(CHAIN_TAG) X(CALL)    \
  X(CALL_KW) X(METHOD) X(SYSCALL) X(CALL_GEN) X(RETURN) X(GENERIC) X(STRING_OP) X(SYSVAR)
enum DKind : uint8_t {
#define KWO_D_ENUM(k) K_##k,
  KWO_D_KINDS(KWO_D_ENUM)
#undef KWO_D_ENUM
  K_BUILT
};

// One entry: 32 bytes.
//   a, b  operand words (the operator's left and right, a test's value, ...)
//   c     the destination of an operator (an operand word: a local, a
//         parameter, or the slot its value goes into), a branch's distance
//         in entries, or a side record's offset from the entry, by kind
//   depth the slots of the picture before the entry (its operands included)
//   kind  the entry's kind (DKind); its operator is the stored opcode at at
//   aux   the kind's own byte (a typed handler's state)
struct DIns {
  void *h;
  UCHAR *at;
  uint32_t a, b;
  int32_t c;
  uint16_t depth;
  uint8_t kind;
  uint8_t aux;
};
static_assert(sizeof(DIns) == 32, "entries are half a cache line");

// A comparison's aux bits: the next entry is the truth (kSkipTruth) or the
// logical negation (kSkipNot) of its value, which its typed entries make
// themselves and step over. (The low four bits count the type misses, 0x40
// and 0x80 mark a retyped constant operand.)
constexpr uint8_t kSkipTruth = 0x20;
constexpr uint8_t kSkipNot = 0x10;
// Both: the next entry is the && or || test of its value, which the typed
// entries take themselves (going on after it, or taking its branch).
constexpr uint8_t kAndOr = kSkipTruth | kSkipNot;
constexpr uint8_t kMissMask = 0x0f;

// A slot of the picture below an entry's own operands: where its value is
// (an operand word; P_SLOT: in the slot itself).
using MapWord = uint32_t;

// A call site's records. Every call entry has a CallSide (by c); a CALL
// entry's is a RoutineSide, which adds the routine's form as the site found
// it, and a METHOD entry's a MethodSide, which adds the class it found the
// method in. The arguments' words lie right before the record, the first
// last (arg_word: at a fixed distance from the record).
// (A form keeps each at its own size: most sites call built-ins with one
// or two arguments.)
struct CallCache {
  const PROBLK *routine;
  const UCHAR *code;
  uint64_t generation;
  struct Decoded *form;
  struct DIns *entry;  // the first entry a new frame starts at (null: it runs stored)
};
struct MethodSite {
  const KWO_STRUCTDEF *sdef;
  PROBLK *routine;
  uint64_t generation;
  bool getter_shape;
  uint8_t direct;
  int32_t handle;
};
enum QuickKind : uint8_t { Q_NONE, Q_MATH, Q_ABS, Q_CONV, Q_ROUND, Q_NELEM, Q_KWSET, Q_ISHFT };
// A compiled routine's call site whose callee has the pure shape (its quick).
constexpr uint8_t kQuickFunction = 1, kQuickProcedure = 2;
// The most argument words a site keeps.
constexpr int kArgWords = 6;
struct CallSide {
  union {
    PROBLK *callee;           // CALL: the routine the instruction names
    KWO_SYSFUN_DEF2 *sysrtn;  // SYSCALL: the built-in it names
  };
  char *argk;                 // SYSCALL: the keyword list (null: positional)
  UCHAR *resume;            // the stored instruction after the call
  uint32_t dest;            // where a function's value goes: the slot, or "x = f()"'s x
  uint16_t argc;
  bool fn;                  // a function call
  bool planned;             // keywords bound by the site's plan
  // The count of the arguments' words (bottom first) when the picture
  // names each one where its slot is written from (nargw == argc), else 0.
  uint8_t nargw;
  // A built-in function computed in the entry (QuickKind: one argument,
  // or ISHFT's two) and its kernel row or result type. (CALL: quick is
  // kQuickFunction or kQuickProcedure while the callee the site's cache
  // names has the pure shape.)
  uint8_t quick, quick_arg;
  uint8_t quick_seen;  // the argument type its kernel was found fit for
  // CALL_FUNCTION or CALL_PROCEDURE without keywords: the feature bit that
  // disables it (0: not such a call).
  uint8_t by_name;
  // A call with keywords whose arguments are pushed out of the routine's
  // order (the common call puts them in order first).
  bool reorder;
  // A positional call of a compiled routine whose arguments' words are
  // known: bound straight from their cells (call_direct).
  bool direct;
  // CALL, METHOD: the callee the site's cache names fits its call.
  bool fit;
};
struct RoutineSide : CallSide {
  CallCache cache;
};
struct MethodSide : RoutineSide {
  MethodSite msite;
};
// The words of n arguments before a record, padded to keep it aligned.
constexpr size_t arg_words_bytes(int n) { return (size_t)((n + 1) & ~1) * sizeof(uint32_t); }
inline uint32_t arg_word(const CallSide *s, int i) { return reinterpret_cast<const uint32_t *>(s)[-1 - i]; }
// The bytes of a call entry of kind k's record (after its argument words).
constexpr size_t call_side_bytes(int k) {
  return k == K_METHOD ? sizeof(MethodSide) : k == K_CALL || k == K_CALL_KW ? sizeof(RoutineSide) : sizeof(CallSide);
}
static_assert(sizeof(CallSide) % 8 == 0 && sizeof(RoutineSide) % 8 == 0, "side records stay aligned");
static_assert(sizeof(CallSide) == 40 && sizeof(CallCache) == 40, "call records stay small");

// A FOR or FOREACH step's record: its set-up instruction and the rounds
// between polls for an interrupt or a timer.
struct LoopSide {
  UCHAR *init;
  int32_t body;  // the distance in entries from the step to the body's first entry
  // Whether the step runs the body's rounds itself (interp_decoded_rounds.h):
  // kRoundsTry, kRoundsFew for a loop entered with few rounds, or
  // kRoundsOff for a body it cannot run; misses counts the runs that handed
  // back within their first rounds, outs the runs that went on entry by
  // entry at an entry no step stands for, and out_rounds their rounds.
  uint8_t rounds, misses, outs, out_rounds;
};
constexpr uint8_t kRoundsTry = 0;
constexpr uint8_t kRoundsOff = 1;
constexpr uint8_t kRoundsFew = 2;  // not this time: the loop has few rounds
// A loop entered with a few rounds more (rounds_tier): by steps only when its
// kept steps are at hand, finding them again would not pay. (Tested with
// kRoundsTry as one: (rounds & 3) == 0.)
constexpr uint8_t kRoundsShort = 4;

// The decoded form of a stretch of code (a routine's, a main program's or
// a statement's). One allocation holds the entries, then the constant pool,
// the side records and the maps, so that the entries reach theirs by
// offsets from themselves.
// A function whose whole code is `return, expr`, expr made of its
// parameters, plain number constants, the binary operators and unary minus
// (one at least) and the one-argument built-ins the decoded form computes
// in its call entries (SQRT, ABS, the conversions...): expr as a few
// operations on registers, which a call site runs on the arguments' cells
// without making a frame (pure_value). A procedure whose whole code is
// `out = expr`, out one of its parameters, is answered the same way: the
// value stored into the cell the call binds to out. A function method's
// expr may also read scalar tags of SELF (`return, self.x * k`).
// The registers: first what the operations read (each parameter once, the
// constants, SELF's tags), then the operations' values in their order; the
// last operation's is the expression's.
enum PureKind : uint8_t { PS_BINARY, PS_NEG, PS_QUICK };
enum PureLoadKind : uint8_t { PL_PARAM, PL_CONST, PL_TAG };
struct PureLoad {
  PureLoadKind kind;
  uint8_t index;  // the parameter, consts[index] or tags[index]
};
// SELF.name in a method's expression: the fetch's first instruction (whose
// tag site record the fetch entries share) and the tag's name.
struct PureTag {
  const UCHAR *at;
  KWO_IDENT *id;
};
struct PureOp {
  PureKind kind;
  uint8_t op;    // PS_BINARY: the opcode; PS_QUICK: the built-in's index in quick
  uint8_t a, b;  // the operands' registers (b: PS_BINARY's right one)
};
constexpr int kPureOps = 8, kPureLoads = 6, kPureConsts = 4, kPureQuick = 2, kPureTags = 3;
struct PureForm {
  uint8_t nload = 0, nop = 0, ntag = 0;
  bool one_op = false;  // one operation, a binary operator
  // A procedure's: the parameter its statement stores into, and the offset
  // of its END line (the line the return runs); a function's: -1, and its
  // statement's line (which a call tests and marks already).
  int16_t out = -1;
  uint16_t end_line = 16;
  uint16_t params = 0;  // parameters the loads read: the highest one's index + 1
  PureLoad load[kPureLoads];
  PureLoad one[2];  // one_op's operands
  PureOp ops[kPureOps];
  KWO_VARIABLE consts[kPureConsts];
  PureTag tags[kPureTags];
  // One-argument built-ins the form's own call entries compute (QuickKind).
  struct CallSide *quick[kPureQuick];
};

struct Decoded {
  const UCHAR *code = nullptr;  // the stored code it was made from
  int32_t code_len = 0;
  PROBLK *routine = nullptr;    // whose code it is (its frame's cells are the locals)
  // Its frames are a method's: SELF's instance data is visible to v.name
  // (what the tag entries would otherwise read from the running frame).
  bool method = false;
  uint64_t local_limit = 0;     // bytes of locals the entries name
  int32_t n_ins = 0;
  int32_t n_consts = 0, n_loops = 0;  // pool cells and loop records (in block)
  int32_t call_bytes = 0;             // the call records' bytes (in block)
  DIns *ins = nullptr;          // entries (in block)
  KWO_VARIABLE *consts = nullptr;  // the constant pool (in block): a cell a constant, two an operator's
  // Each constant's cell in the stored code (the first site's that names
  // it), by pool cell, as its offset from code: what a flush writes (a
  // stored copy of that constant, which outlives the form).
  std::vector<int32_t> const_src;
  UCHAR *const_src_of(size_t k) const { return const_cast<UCHAR *>(code) + const_src[k]; }
  // The cells REF operands name.
  std::vector<KWO_VARIABLE *> refs;
  std::unique_ptr<char[]> block;
  size_t block_bytes = 0;
  // Where the stored form may enter (statement boundaries, loop bodies,
  // jump targets): sorted stored offsets and their entries.
  std::vector<int32_t> entry_at;
  std::vector<int32_t> entry_index;
  std::vector<uint16_t> entry_depth;  // the operand-stack depth there
  // The maps of the entries whose picture has slots below their own
  // operands: sorted entry numbers, and of each its words' offset in maps
  // and their count (map_place; a count of kMapLong or more is the first
  // word there, the words after it). (Maps share their words: one entry's
  // map is often the start of another's.)
  std::vector<int32_t> map_of;
  std::vector<uint32_t> map_at;
  std::vector<MapWord> maps;
  // A function of the pure shape: its expression (null: any other routine).
  std::unique_ptr<PureForm> pure;
};

constexpr uint32_t kMapLong = 255;
constexpr uint32_t map_place(uint32_t at, uint32_t n) { return at << 8 | (n < kMapLong ? n : kMapLong); }

// The entry where the stored form may enter at stored position p, or null.
DIns *entry_for(Decoded *d, const UCHAR *p);
// The picture below entry e's own operands: (*n slots), or null when e's
// picture is its operands alone.
const MapWord *map_for(const Decoded *d, const DIns *e, int *n);
// The words standing for the top slots of entry e's picture (its own
// operands), bottom first, into out: their count.
int own_words(const DIns *e, uint32_t out[3]);
// The form an entry belongs to (slow: a search of the live forms).
Decoded *form_of(const DIns *e);

// Stored form only (a debug setting, KWO_INTERP_STORED_FORM), read once;
// set_stored_form_forced changes it for the rest of the process (the
// differential fuzz target runs each input in both forms).
bool stored_form_forced();
void set_stored_form_forced(bool on);

// Decoded activations running (native code run from one may start another);
// forms dropped meanwhile are freed once none runs.
extern int g_decoded_active;
// Forms dropped so far: what was kept by an entry's address (a loop's plan)
// is stale once this moved, as the entry's memory may be another's.
extern uint64_t g_forms_dropped;
// Entries rewritten so far (a handler chosen, an operand retyped, a count
// kept in aux moved): a loop's kept plan compares its body's entries with
// the ones it was made from only when this moved.
extern uint64_t g_entry_edits;

// What a tag entry found last, kept by its stored instruction's address (a
// table of 256, as the tag guesses): the tag's name, the definition of the
// structure it was found in, and the tag's index, byte offset and type
// there, with the count of freed definitions then (a freed definition's
// address may be another's, of another layout, by now). A record whose
// name, definition and count match gives the tag without the lookup,
// whichever entry filled it. Filled only for a scalar tag of a plain
// number of 1 to 8 bytes that is no boolean, so that a record that
// matches answers the short ways' tests on the tag too.
struct TagSite {
  const KWO_IDENT *id;
  const KWO_STRUCTDEF *sdef;
  uint64_t defs_freed;
  uint32_t off;
  int32_t tag;
  int32_t type;
};
extern TagSite g_tag_sites[256];

// The decoded form of routine r while it holds, made again when the code
// changed; null for code that cannot be walked or when the stored form is
// forced.
Decoded *decoded_form(PROBLK *r);
// The decoded form of the statement code at code (code_len bytes, ending
// in OP_END) run in frames of routine r, compiled as statement serial
// `serial` (the executive's count of compiled statements).
Decoded *statement_form(PROBLK *r, UCHAR *code, int32_t code_len, uint32_t serial);

// The executive compiled statement code at code (len bytes) for frames of
// routine r: its decoded form is made when it runs.
void note_statement(PROBLK *r, UCHAR *code, int32_t len);
Decoded *statement_form_at(PROBLK *r, UCHAR *ins);

// The calls the stored form makes, by routine: the callee's form.
extern CallCache g_call_front[256];
inline CallCache *call_front(PROBLK *r) { return &g_call_front[(reinterpret_cast<uintptr_t>(r) >> 4) & 255]; }
Decoded *call_form_slow(PROBLK *r, CallCache *c);

// A ROTATE right before the entry at end lives in the picture alone (the
// builder swapped its words for the operator there, slots included): the
// stored steps run up to that entry leave it out.
inline bool picture_rotate(const UCHAR *pc, const UCHAR *end) { return pc + 4 == end && pc[0] == OP_ROTATE; }

// Whether frame f may run entries of form d: its cells cover the form's
// locals, it has no statement buffers and its routine is not profiled.
inline bool frame_fits(const Decoded *d, const KWO_FRAME *f) {
  return d && !(f->routine && (f->routine->flags & PROBLK_F_PROFILED)) && !f->exec_buffers &&
         d->local_limit <= (uint64_t)f->n_locals * sizeof(KWO_VARIABLE);
}

// The entry a new frame f of routine r starts at, or null when it runs in
// the stored form; c is the call site's cache.
inline DIns *call_entry(PROBLK *r, KWO_FRAME *f, CallCache *c) {
  Decoded *d = c->routine == r && c->code == r->code && c->generation == kwo_method_generation
                   ? c->form
                   : call_form_slow(r, c);
  if (!d || !c->entry || !frame_fits(d, f)) return nullptr;
  return c->entry;
}
DIns *site_entry_slow(PROBLK *r, CallCache *c);
inline DIns *site_entry(PROBLK *r, CallCache *c, uint64_t generation) {
  return c->routine == r && c->generation == generation ? c->entry : site_entry_slow(r, c);
}

// The entry where the stored form running frame f at stored position ins
// (a statement boundary or the first instruction of a loop's round) goes on
// in the decoded form, or null.
DIns *reentry_slow(UCHAR *ins, KWO_FRAME *f);
struct Reentry {
  const UCHAR *ins;
  uint64_t generation;
  const KWO_FRAME *frame;
  DIns *entry;
  int32_t depth;  // the operand-stack depth there (slots above the frame's base)
};
extern Reentry g_reentry[512];
// The entry, when the operand stack's top sp is the one the form has there.
inline DIns *reentry(UCHAR *ins, KWO_FRAME *f, KWO_VARIABLE **sp) {
  const Reentry &r = g_reentry[(reinterpret_cast<uintptr_t>(ins) >> 2) & 511];
  if (!(r.ins == ins && r.generation == kwo_method_generation && r.frame == f)) reentry_slow(ins, f);
  return r.entry && sp == f->sp_base + r.depth ? r.entry : nullptr;
}

// The resume point of a caller waiting in the innermost decoded loop at its
// call entry: the stored instruction after its call.
UCHAR *waiting_resume(void *entry);
// Writes the picture of waiting caller c (at its call entry) into its
// operand stack, as the stored form has it after the call's arguments.
void waiting_flush(void *entry, KWO_FRAME *c);
void waiting_flush_in(void *entry, KWO_FRAME *c, const Decoded *d);

// The scratch cell of operand-stack slot p (each segment has one per slot).
KWO_HOT KWO_VARIABLE *scratch_of(KWO_VARIABLE **p, const KWO_INTERP_STACK *seg) {
  return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(seg->end + 1) + 8) +
         (p - seg->base);
}

// The scratch cell of slot p in whichever segment holds it (a waiting
// caller's frame may lie in a segment below the current one).
inline KWO_VARIABLE *scratch_at(KWO_VARIABLE **p) {
  const KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
  while (s->prev && !(p >= s->base && p <= s->end)) s = s->prev;
  return scratch_of(p, s);
}

// Instruction counts by form (KWO_INTERP_COUNTS=1).
extern bool g_counting;
enum StoredWhy : uint8_t { W_OUTSIDE, W_BREAK, W_PROFILER, W_GUARD, W_UNCOVERED, W_FORCED, W_COUNT };
extern StoredWhy g_stored_why;
void count_stored(int opcode);
// A statement boundary the stored form reached and handed to the decoded
// form at once: its entry runs it there, so it is not counted twice.
void uncount_stored(int opcode);
void count_decoded(uint64_t n);
// A form built: its bytes and its code's, for the counts.
void count_form(const Decoded *d);
// Decoded entries run, by kind; entries the generic way by kind, and the
// stored instructions it steps through, by opcode.
extern uint64_t g_kind_count[K_BUILT];
extern uint64_t g_generic_kind[K_BUILT];
extern uint64_t g_generic_op[256];
// Tag chains a statement ended on the data without beginning them, and
// those begun after all (code could run meanwhile, another way took over).
extern uint64_t g_chains_noted, g_chains_opened;
const char *kind_name(int k);

}  // namespace kwo_decoded

// The decoded form's handlers by kind (the interpreter loop's labels).
void *const *kwo_decoded_handlers();
