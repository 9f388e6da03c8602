// One instruction of the stored code run by the services the instruction
// calls: every instruction but the calls, returns, statement boundaries and
// those that leave the activation. The stored form's loop takes its less
// frequent instructions here, and the decoded form its generic handler, so
// that both run each instruction the same way.
#include "compiler/interp_act.h"
#include "compiler/interp_const.h"
#include "compiler/interp_int.h"
#include "compiler/interp_scalar.h"

#include <vector>

namespace kwo_interp {

namespace {

// A stored offset counts bytes, not cells, so it is added to the char pointer of the frame's
// locals. The quick path ignores alt, so a caller that needs alternate cells must call
// kwo_frame_local itself, as the ALT pushes below do.
inline KWO_VARIABLE *local_at(int64_t off, bool alt) {
  KWO_FRAME *f = KWO_FrameCurrent;
  // Compared as unsigned, a negative offset becomes a huge number and fails the same single test
  // as one past the last local; both go to kwo_frame_local.
  if ((uint64_t)off < (uint64_t)f->n_locals * sizeof(KWO_VARIABLE))
    return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
  return kwo_frame_local(f, off, alt);
}

}  // namespace

// Runs the instruction at ins and returns the address of the next one to run, a jump target
// included. sp points at the top value itself, so a push is *++sp, and it is the caller's own
// variable. KWO_InterpSP is the copy of it that services can see, so it has to be stored before a
// call that depends on the stack. attr is only passed through to the tag reference instructions.
UCHAR *step(UCHAR *ins, KWO_VARIABLE **&sp, bool &attr) {
  const UCHAR op = ins[0];
  switch (op) {
    case OP_PUSH_LOCAL:
      *++sp = local_at(kwo_code_i32(ins, 4), false);
      return ins + 8;
    case OP_PUSH_LOCAL_SHORT:
      *++sp = local_at(kwo_code_u16(ins, 2), false);
      return ins + 4;
    case OP_PUSH_LOCAL_ALT:
      *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_i32(ins, 4), true);
      return ins + 8;
    case OP_PUSH_LOCAL_ALT_SHORT:
      *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_u16(ins, 2), true);
      return ins + 4;
    case OP_PUSH_COMMON:
    case OP_PUSH_COMMON_SHORT: {
      // The long form holds a signed 32-bit distance at byte 4, the short one 16 bits at byte 2.
      // The distance is subtracted from the end of the routine's data to reach the symbol.
      int32_t dist = op == OP_PUSH_COMMON ? kwo_code_i32(ins, 4) : kwo_code_u16(ins, 2);
      PROBLK *r = KWO_FrameCurrent->routine;
      auto *sym = reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist);
      KWO_VARIABLE *cell = KWO_CommonVarCell(static_cast<KWO_COMMON *>(sym->common), sym->slot);
      if (!cell) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "COMMON variable out of its block");
      *++sp = cell;
      return ins + (op == OP_PUSH_COMMON ? 8 : 4);
    }
    case OP_PUSH_PARAM: {
      // A number at or past the count of passed parameters selects the local cell of the same
      // number: with n_params 2, n = 1 gives params[1] and n = 2 gives locals[2].
      KWO_FRAME *f = KWO_FrameCurrent;
      int n = kwo_code_u16(ins, 2);
      *++sp = n < f->n_params ? f->params[n] : &f->locals[n];
      return ins + 4;
    }
    case OP_PUSH_SYSVAR: {
      kwo_op::sysvar_cell(ins, 1, 8);
      void *rec = kwo_code_ptr(ins, 8);
      KWO_InterpSP = sp;
      *++sp = KWO_SysvarGet(static_cast<KWO_SYSVAR *>(rec));
      return ins + 16;
    }
    case OP_PUSH_CONST:
      *++sp = const_cell(ins + KWO_OFF_CONST_CELL);
      return ins + KWO_LEN_CONST;
    case OP_PUSH_CONST_REF:
      *++sp = const_cell(ins + kwo_code_i32(ins, 4));
      return ins + 8;
    case OP_SUBSCRIPT:
    case OP_SUBSCRIPT_KEEP:
      KWO_InterpSP = sp;
      return kwo_op::subscript_fetch(ins, sp, nullptr, op == OP_SUBSCRIPT_KEEP);
    case OP_SUBSCRIPT_SYSVAR:
    case OP_SUBSCRIPT_SYSVAR_KEEP: {
      KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
      KWO_InterpSP = sp;
      return kwo_op::subscript_fetch(ins, sp, cell, op == OP_SUBSCRIPT_SYSVAR_KEEP);
    }
    case OP_ASSIGN: {
      // The target is on top with the value beneath it. A constant or temporary target is refused
      // before anything is popped or stored.
      KWO_VARIABLE *target = sp[0];
      KWO_VARIABLE *value = sp[-1];
      if (target->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(target, MSG_LONGJMP);
      KWO_InterpSP = sp;
      sp -= 2;
      // When assign_quick succeeds it has already released the temporary, so value must not be
      // read afterwards. Assigning a cell to itself copies nothing.
      if (!assign_quick(value, target) && value != target) KWO_VarCopy(value, target);
      return ins + 1;
    }
    case OP_ASSIGN_SYSVAR: {
      kwo_op::sysvar_cell(ins, 1, 8);
      auto *rec = static_cast<KWO_SYSVAR *>(kwo_code_ptr(ins, 8));
      // The value is popped before KWO_InterpSP is stored, so the stack that services see no
      // longer holds it; this case must release it once the record has been assigned.
      KWO_VARIABLE *value = *sp--;
      KWO_InterpSP = sp;
      KWO_SysvarAssignRecord(rec, value);
      kwo_op::free_if_temp(value);
      return ins + 16;
    }
    case OP_ASSIGN_SUBSCRIPT:
      KWO_InterpSP = sp;
      return kwo_op::subscript_store(ins, sp, nullptr);
    case OP_ASSIGN_SUBSCRIPT_SYSVAR: {
      KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
      KWO_InterpSP = sp;
      return kwo_op::subscript_store(ins, sp, cell);
    }
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MIN: case OP_MAX: case OP_POW: case OP_MOD:
    case OP_AND: case OP_OR: case OP_XOR: case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT:
    case OP_MATMUL: case OP_MATMUL2: {
      KWO_InterpSP = sp;
      // The left operand was pushed first. The result takes its slot, leaving the stack one
      // shorter, and neither operand is released here.
      KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
      KWO_VARIABLE *r = kwo_op::binop(op, lv, rv, ins[1]);
      *--sp = r;
      return ins + 2;
    }
    case OP_ROTATE: {
      int n = kwo_code_u16(ins, 2);
      // A nonzero flag sinks the top value under n others, zero lifts the value n below to the
      // top. With n = 2, a b c (c on top) becomes c a b in the first form and b c a in the second.
      // Each loop starts at the slot whose value has been saved, so nothing is overwritten before
      // it moves.
      if (ins[1]) {
        KWO_VARIABLE *top = sp[0];
        for (int i = 0; i < n; i++) sp[-i] = sp[-i - 1];
        sp[-n] = top;
      } else {
        KWO_VARIABLE *e = sp[-n];
        for (int i = n; i > 0; i--) sp[-i] = sp[-i + 1];
        sp[0] = e;
      }
      return ins + 4;
    }
    case OP_JUMP:
      // Offsets count from the start of the jump instruction itself, not from its end, and are
      // signed, so a jump may go backwards.
      return ins + kwo_code_i32(ins, 4);
    case OP_JUMP_FALSE:
    case OP_JUMP_FALSE_PRED: {
      KWO_VARIABLE *v = sp[0];
      KWO_InterpSP = sp;
      // The truth is taken before the value is released, as a temporary's cell may not be read
      // after that.
      bool t = op == OP_JUMP_FALSE ? kwo_op::truth_classic(v) : kwo_op::truth_pred(v);
      sp--;
      kwo_op::free_if_temp(v);
      return t ? ins + 8 : ins + kwo_code_i32(ins, 4);
    }
    case OP_AND_JUMP:
    case OP_OR_JUMP: {
      KWO_VARIABLE *v = sp[0];
      KWO_InterpSP = sp;
      bool t = kwo_op::truth_pred(v);
      // The left side alone decides the result when it is false for AND or true for OR: a BYTE 0
      // or 1 replaces it and the right side is jumped over. Otherwise it is popped, and the code
      // that follows supplies the result.
      if ((op == OP_AND_JUMP && !t) || (op == OP_OR_JUMP && t)) {
        kwo_op::free_if_temp(v);
        sp[0] = KWO_GettmpByte(t ? 1 : 0);
        return ins + kwo_code_i32(ins, 4);
      }
      sp--;
      kwo_op::free_if_temp(v);
      return ins + 8;
    }
    case OP_TRUTH: {
      KWO_VARIABLE *v = sp[0];
      KWO_InterpSP = sp;
      int t = KWO_VarIsTrue(v, 0x303);
      kwo_op::free_if_temp(v);
      sp[0] = KWO_GettmpByte(t ? 1 : 0);
      return ins + 1;
    }
    case OP_INCDEC_COPY: {
      KWO_VARIABLE *v = sp[0];
      KWO_InterpSP = sp;
      // The copy keeps the value from before the change, while the variable's own cell stays on
      // the stack for the instruction that changes it.
      KWO_VARIABLE *copy = KWO_Gettmp();
      if (KWO_ObjHasOverloads(v)) {
        KWO_OverloadCallMethod("_OVERLOADPOSTINCREMENTCOPY", v, copy, 0, nullptr);
      } else {
        KWO_VarCopy(v, copy);
      }
      int n = kwo_code_u16(ins, 2);
      if (ins[1]) {
        // The copy goes under the top n + 1 values: with n = 1, a b c becomes a copy b c. The move
        // starts at the top, into the free slot above it, so that no value is lost.
        for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
        sp[-n] = copy;
        sp++;
      } else {
        *++sp = copy;
      }
      return ins + 4;
    }
    case OP_FOR_INIT:
    case OP_FOR_INIT_STEP:
      KWO_InterpSP = sp;
      return kwo_op::for_init(ins, sp);
    case OP_FOR_NEXT:
    case OP_FOR_NEXT_STEP:
      return kwo_op::for_next(ins);
    case OP_CASE_TEST:
      KWO_InterpSP = sp;
      return kwo_op::case_test(ins, sp);
    case OP_CASE_NOMATCH:
      KWO_InterpSP = sp;
      KWO_Message(KWO_M_NOCASEMATCH, MSG_LONGJMP);
      return ins + 1;
    case OP_SWITCH_END:
    case OP_POP: {
      // The slot is dropped in either case, but only a temporary is released; a variable's cell
      // lives on.
      KWO_VARIABLE *v = *sp--;
      kwo_op::free_if_temp(v);
      return ins + 1;
    }
    case OP_ARRAY_CONCAT:
    case OP_ARRAY_RANGE: {
      int n = kwo_code_u16(ins, 2);
      KWO_InterpSP = sp;
      // The operands lie in the order they were pushed, so the first of n is at sp - n + 1: for n
      // = 3 that is sp[-2].
      KWO_VARIABLE **vals = sp - n + 1;
      KWO_VARIABLE *r = op == OP_ARRAY_CONCAT ? KWO_ArrayConcatenate(n, vals, ins[1]) : KWO_ArrayMakeRange(n, vals, nullptr);
      free_args(vals, n, r);
      sp -= n;
      *++sp = r;
      return ins + 4;
    }
    case OP_NEG:
    case OP_NOT:
    case OP_LNOT: {
      KWO_InterpSP = sp;
      KWO_VARIABLE *v = sp[0];
      KWO_VARIABLE *r = kwo_op::unop(op, v);
      // An operator may hand back its operand as the result; releasing it then would leave a freed
      // cell on the stack.
      if (r != v) kwo_op::free_if_temp(v);
      sp[0] = r;
      return ins + 1;
    }
    case OP_TAGREF_BEGIN: case OP_TAGREF_BEGIN_SYSVAR: case OP_TAGREF_BEGIN_SUBSCRIPT:
    case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR: case OP_TAG: case OP_TAG_SUBSCRIPT: case OP_TAGREF_FETCH:
    case OP_TAGREF_STORE: case OP_TAGREF_INC: case OP_TAGREF_DEC:
      KWO_InterpSP = sp;
      return kwo_op_tagref(ins, sp, attr);
    case OP_STRUCT_LITERAL: {
      // The number of name pointers (k) and the number of values on the stack (nv) are stored
      // separately and need not agree. The pointers start at byte 16, so the length depends on k
      // alone: k = 3 makes 40 bytes.
      int k = kwo_code_u16(ins, 2);
      int nv = kwo_code_u16(ins, 4);
      auto *name = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 8));
      std::vector<KWO_IDENT *> items((size_t)k);
      for (int i = 0; i < k; i++) items[(size_t)i] = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 16 + 8 * i));
      KWO_InterpCallPosition = ins;
      KWO_InterpSP = sp;
      KWO_VARIABLE **vals = sp - nv + 1;
      KWO_VARIABLE *r = KWO_StructLiteralEval(vals, k, name, ins[1], items.data(), nv);
      sp -= nv;
      *++sp = r;
      return ins + 16 + 8 * k;
    }
    case OP_ON_IOERROR: {
      int32_t off = kwo_code_i32(ins, 4);
      // A zero offset removes the handler; any other is relative to this instruction.
      KWO_FrameCold(KWO_FrameCurrent)->on_ioerror = off ? ins + off : nullptr;
      return ins + 8;
    }
    case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5: case OP_NOP6: case OP_NOP7:
      // The length is worked out from the opcode's own number, so renumbering these opcodes would
      // change how far they skip.
      return ins + (op - 67);
    case OP_NOP:
      return ins + ins[1];
    case OP_DEREF:
      KWO_InterpSP = sp;
      sp[0] = kwo_op::deref(sp[0]);
      return ins + 1;
    case OP_INC: case OP_INC_KEEP: case OP_DEC: case OP_DEC_KEEP: {
      KWO_InterpSP = sp;
      KWO_VARIABLE *v = sp[0];
      // The consuming forms store in place: an expression's value would
      // take the change and vanish.
      if ((v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) && (op == OP_INC || op == OP_DEC))
        KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
      // The KEEP forms leave v on the stack as the expression's value, so they neither pop nor
      // release it.
      kwo_op::incdec(v, (op == OP_INC || op == OP_INC_KEEP) ? 1 : 0);
      if (op == OP_INC || op == OP_DEC) {
        sp--;
        kwo_op::free_if_temp(v);
      }
      return ins + 1;
    }
    case OP_INC_SUBSCRIPT:
    case OP_DEC_SUBSCRIPT:
      KWO_InterpSP = sp;
      return kwo_op::subscript_incdec(ins, sp, op == OP_INC_SUBSCRIPT ? 1 : 0);
    case OP_DUP: {
      int n = kwo_code_u16(ins, 2);
      if (ins[1] == 0) {
        // Pushes the cell found n below the top, n = 0 being the top itself. Both slots then point
        // to one cell, not to a copy, which is why temporaries are refused: releasing both slots
        // would free the same cell twice. An overloaded object gets a new reference temporary with
        // the same heap id instead.
        KWO_VARIABLE *v = sp[-n];
        if (KWO_ObjHasOverloads(v)) {
          *++sp = KWO_GettmpObjRef(v->value.hvid);
        } else {
          if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
          *++sp = v;
        }
      } else {
        KWO_VARIABLE *v = sp[0];
        if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
        // Here the top cell is also placed under the top n + 1 values: with n = 1, a b becomes b a
        // b.
        for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
        sp[-n] = v;
        sp++;
      }
      return ins + 4;
    }
    case OP_FOREACH_INIT:
    case OP_FOREACH_INIT_KEY:
      KWO_InterpSP = sp;
      return kwo_op::foreach_init(ins, sp);
    case OP_FOREACH_NEXT:
    case OP_FOREACH_NEXT_KEY:
      KWO_InterpSP = sp;
      return kwo_op::foreach_next(ins);
    default: {
      KWO_InterpSP = sp;
      PROBLK *r = KWO_FrameCurrent->routine;
      // The offset reported is that of the instruction within the routine's code, or 0 when there
      // is no routine or code to measure from.
      unsigned off = r && r->code ? (unsigned)(ins - r->code) : 0;
      KWO_Message(KWO_M_BADOPCOD, MSG_LONGJMP, (unsigned)op, off);
      return ins;
    }
  }
}

}  // namespace kwo_interp
