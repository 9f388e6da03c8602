// Internal declarations shared by the interpreter loop, the opcode handlers,
// frames, keyword processing and the control routines.
#pragma once
#include <cstring>

#include "kwo.h"
#include "compiler/opcodes.h"
#include "runtime/longjump.h"
#include "values/tempvar_fast.h"

// A link-node pool is a static two-word record owned by its user.
#define KWO_INTERP_POOL(name)                       \
  alignas(16) static unsigned char name##_rec[16]; \
  static KWO_LINK_POOL *const name = reinterpret_cast<KWO_LINK_POOL *>(name##_rec)

// Keyword-name table of a routine: one identifier per parameter (null for a
// positional one), or null when the routine has none.
inline KWO_IDENT **kwo_routine_kwnames(PROBLK *r) {
  return r->kw_names ? reinterpret_cast<KWO_IDENT **>(r->data_end - r->kw_names) : nullptr;
}

// Keyword processing internals.
bool kwo_kw_claimed(KWO_VARIABLE *v);
void kwo_kw_cleanup_frame(KWO_FRAME *f);
// True when every keyword entry of a call (none included) is an _EXTRA or
// _STRICT_EXTRA value that is undefined: such a call passes no keywords.
bool kwo_argk_only_undefined_extra(const char *argk, int argc, KWO_VARIABLE *const *args);
// For such a call, removes those entries from args (positional ones keep
// their order; each removed cell is handed to drop when given), updates
// *argc, clears *argk and answers true; otherwise changes nothing.
bool kwo_argk_drop_undefined_extra(KWO_VARIABLE **args, int *argc, char **argk, void (*drop)(KWO_VARIABLE *));

// Makes the last stop's report line, for the current frame, the last error
// (without printing it): a call from native code that the stop abandons
// fails with it. With the traceback lines, in runtime/help.cpp.
void kwo_stop_report_error(void);

// Name last recorded by the object method dispatcher, for keyword messages.
const char *kwo_interp_method_name();

// The built-in that native code called by name (KWO_CallRoutineByStringEx)
// while it is the routine running: such a call leaves the caller's built-in
// current, but keyword messages name the routine called. Null otherwise.
KWO_SYSFUN_DEF2 *kwo_native_builtin();

// Frames.
// The commonest call from code, as KWO_FrameCreate makes it: routine r
// compiled and running in no outer activation with loop state, the argc
// arguments on top of the stack all positional and for positional
// parameters of a routine of the call's kind; a method only when live_self
// tells that the first argument holds a live object. *pc holds the
// instruction after the call and receives the routine's first one. Answers
// the new stack position, or null (nothing done) when the call needs
// KWO_FrameCreate.
KWO_VARIABLE **kwo_frame_call(PROBLK *r, int argc, UCHAR **pc, KWO_VARIABLE **stack_top, int is_function,
                              bool live_self);
// The same for a call with keywords (instruction ins, its arguments pushed in
// parameter order) bound by the plan an earlier call from the site left.
KWO_VARIABLE **kwo_frame_call_planned(PROBLK *r, UCHAR *ins, UCHAR **pc, KWO_VARIABLE **stack_top, int is_function);
// Marks ins, a call with keywords in a compiled routine's code whose
// arguments are pushed out of parameter order, as a site whose arguments,
// once put in order as the common call puts them, the plan of its keyword
// string binds (the plan's psite); false when no plan fits the call.
bool kwo_frame_plan_permuted(PROBLK *r, UCHAR *ins, int is_function);
// KWO_FrameReturn of the current frame, known to be a called routine's.
KWO_VARIABLE **kwo_frame_return(UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding);
// Frees a frame's by-reference list, locals and alternate cells.
void kwo_frame_release_cells(KWO_FRAME *f, KWO_VARIABLE **result);
KWO_VARIABLE *kwo_frame_local(KWO_FRAME *f, int64_t offset, bool alt);
// The cell of the alternate local store at a cell offset, or null (none is made).
KWO_VARIABLE *kwo_frame_alt_find(KWO_FRAME *f, int64_t offset);
// Calls fn(cell, arg) on every cell of the frame's alternate local store while it answers non-zero.
void kwo_frame_alt_traverse(KWO_FRAME *f, int (*fn)(KWO_VARIABLE *cell, void *arg), void *arg);
// Ends the frame's CATCH and ON_IOERROR when they resume in the code from lo
// up to hi (excluded; every one of them when lo is null): that code has
// ended, and what follows it there is not the frame's.
void kwo_frame_handlers_end(KWO_FRAME *f, const UCHAR *lo, const UCHAR *hi);

// Opcode helpers (opsem.cpp). Each takes the stack pointer by reference and
// answers the next program counter.
namespace kwo_op {
extern KWO_VARIABLE g_undef_cell;
bool truth_classic(KWO_VARIABLE *v);
bool truth_pred(KWO_VARIABLE *v);
KWO_VARIABLE *binop(int op, KWO_VARIABLE *l, KWO_VARIABLE *r, int reuse);
KWO_VARIABLE *unop(int op, KWO_VARIABLE *v);
void free_if_temp(KWO_VARIABLE *v);
// Frees a temporary: one whose value owns nothing (no dynamic part, no heap
// reference) only goes back to the pool, as KWO_Deltmp would leave it.
inline void free_temp_fast(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_TEMPORARY)) return;
  if (!(v->flags & VAR_DYNAMIC) && v->type != TYP_POINTER && v->type != TYP_OBJREF) kwo_temp::freetmp(v);
  else KWO_Deltmp(v);
}
UCHAR *subscript_fetch(UCHAR *pc, KWO_VARIABLE **&sp, KWO_VARIABLE *sysvar_cell, bool keep);
UCHAR *subscript_store(UCHAR *pc, KWO_VARIABLE **&sp, KWO_VARIABLE *sysvar_cell);
UCHAR *subscript_incdec(UCHAR *pc, KWO_VARIABLE **&sp, int increment);
UCHAR *for_init(UCHAR *pc, KWO_VARIABLE **&sp);
UCHAR *for_next(UCHAR *pc);
// The stored step of the loop set up at init on its variable var, a scalar
// of the loop's type: whether another round runs.
bool for_step_typed(UCHAR *init, KWO_VARIABLE *var);
UCHAR *case_test(UCHAR *pc, KWO_VARIABLE **&sp);
UCHAR *foreach_init(UCHAR *pc, KWO_VARIABLE **&sp);
UCHAR *foreach_next(UCHAR *pc);
// A round of the FOREACH loop set up at init over a plain numeric array
// that goes on: the LONG64 key moves on and the element goes into the
// element variable (a cell of the locals, locals_size bytes at locals, or
// one elsewhere), whose value owns nothing. False (nothing done) for every
// other step.
bool foreach_next_quick(UCHAR *init, char *locals, uint64_t locals_size);
// A FOREACH step of a collection iterating itself on its native store, the
// element variable a local within locals_size bytes or a cell of its own:
// 1 for another round, 0 at the loop's end (its hidden state gone), -1 when
// the general step must take it (nothing done).
int foreach_next_direct(UCHAR *init, char *locals, uint64_t locals_size);
void incdec(KWO_VARIABLE *v, int increment);
KWO_VARIABLE *deref(KWO_VARIABLE *v);
KWO_VARIABLE *sysvar_cell(UCHAR *pc, int flag_off, int ptr_off);
}  // namespace kwo_op

// Reference chains and static attributes (opsem_loops.cpp).
UCHAR *kwo_op_tagref(UCHAR *pc, KWO_VARIABLE **&sp, bool &attr);
// x = v.name at an OP_TAGREF_BEGIN (outside an attribute chain) of a plain
// scalar tag of a structure, or of SELF's instance data inside a method, in
// one step with the value replacing v on the stack; null (nothing done)
// otherwise.
UCHAR *kwo_op_tag_fetch(UCHAR *pc, KWO_VARIABLE **sp);
// EXECUTE (execute.cpp). kwo_execute_op starts OP_EXECUTE1/OP_EXECUTE and
// answers the next instruction (the statement's first one, or the one after
// the EXECUTE when it did not compile); kwo_execute_finish ends the current
// frame's newest statement at its OP_END (null when the OP_END is not one of
// a statement string, such as that of a command typed while stopped inside
// one); kwo_execute_running tells whether the frame's current statement is
// in its newest statement string; kwo_execute_recover unwinds to the frame
// running an EXECUTE after an error and ends its newest statement with the
// value 0. Both answer the resume point.
UCHAR *kwo_execute_op(UCHAR *ins, KWO_VARIABLE **&sp);
// Runs a breakpoint's condition statement like an EXECUTE that resumes at the
// breakpoint instruction ins and leaves no value; answers the next instruction.
UCHAR *kwo_execute_condition(UCHAR *ins, KWO_VARIABLE *statement, KWO_VARIABLE **&sp);
UCHAR *kwo_execute_finish(UCHAR *ins, KWO_VARIABLE **&sp);
bool kwo_execute_running(KWO_FRAME *f);
UCHAR *kwo_execute_recover(KWO_FRAME *f, KWO_VARIABLE **&sp);
// The operand position a RETURN inside the frame's running statement string
// leaves behind (the operands of the statements that ran the EXECUTEs lie
// below it and go with the frame); null when no statement string is running.
KWO_VARIABLE **kwo_execute_return_base(KWO_FRAME *f);
// A returning frame's buffers are freed (its temporaries are already gone);
// a result that is a constant of their code becomes a temporary copy.
void kwo_execute_frame_gone(KWO_FRAME *f, KWO_VARIABLE **result);
// After unwinding to the main frame: its statements are abandoned.
void kwo_execute_unwound(KWO_FRAME *target);
// Sets the current system routine (global and frame).
void kwo_interp_set_sysrtn(KWO_SYSFUN_DEF2 *r);
void kwo_interp_set_method_name(const char *name);
// Runs compiled code in the stored form alone (on) or in the decoded form
// again, for the rest of the process, as KWO_INTERP_STORED_FORM=1 would
// from the start.
void kwo_interp_stored_form(int on);
// The executive compiled a statement into code (len bytes) for frames of
// routine r (its decoded form is made when it runs).
void kwo_decoded_note_statement(PROBLK *r, UCHAR *code, int32_t len);

// Method resolution (method_resolve.cpp).
// Finds (compiling from its file when needed) the routine of a call by name:
// kind 1 procedure, 2 function, 3 either. routine is the record the call
// holds (may be null); a lambda routine named by a variable of that name, or
// an object variable whose class has _OVERLOADFUNCTION (self_out receives the
// variable), stands in for a routine without code. Answers 1 when an
// interrupt arrived during compilation, else 0; with quiet a routine that
// stays undefined is no error (routine_out is left alone).
int kwo_routine_resolve(PROBLK *routine, KWO_IDENT *name, int kind, int full_file, PROBLK **routine_out, int quiet,
                        int skip_existing, KWO_VARIABLE **self_out);
// Its first step: compiles the routine's file from the path, or restores
// its save file (found tells whether there was either). Answers 1 when an
// interrupt arrived during compilation, else 0.
int kwo_routine_compile_file(KWO_IDENT *name, int kind, int full_file, int skip_existing, int *found);
// Registers OBJ_HASMETHOD.
void kwo_register_method_routines();
