// The opcode table and the helpers that step through and size instructions.
#include "compiler/opcodes.h"

#include "kwo/compiler.h"

#define R(op) (KWO_OPCODE_EFFECT_RULE + (op))

extern "C" const KWO_OPCODE_INFO KWO_OpcodeInfo[KWO_NUM_OPCODES] = {
    {0, 0},        // 0 NONE
    {8, 1},        // 1 PUSH_LOCAL
    {4, 1},        // 2 PUSH_LOCAL_SHORT
    {8, 1},        // 3 PUSH_LOCAL_ALT
    {4, 1},        // 4 PUSH_LOCAL_ALT_SHORT
    {8, 1},        // 5 PUSH_COMMON
    {4, 1},        // 6 PUSH_COMMON_SHORT
    {4, 1},        // 7 PUSH_PARAM
    {16, 1},       // 8 PUSH_SYSVAR
    {8, R(9)},     // 9 SUBSCRIPT
    {16, R(10)},   // 10 SUBSCRIPT_SYSVAR
    {1, -2},       // 11 ASSIGN
    {16, -1},      // 12 ASSIGN_SYSVAR
    {8, R(13)},    // 13 ASSIGN_SUBSCRIPT
    {16, R(14)},   // 14 ASSIGN_SUBSCRIPT_SYSVAR
    {32, 1},       // 15 PUSH_CONST
    {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1},
    {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1},  // 16..32
    {4, 0},        // 33 ROTATE
    {8, 0},        // 34 JUMP
    {8, -1},       // 35 JUMP_FALSE
    {4, 0},        // 36 LINE
    {4, 1},        // 37 INCDEC_COPY
    {40, -2},      // 38 FOR_INIT
    {56, -3},      // 39 FOR_INIT_STEP
    {8, 0},        // 40 FOR_NEXT
    {8, 0},        // 41 FOR_NEXT_STEP
    {8, -1},       // 42 CASE_TEST
    {1, -1},       // 43 CASE_NOMATCH
    {4, R(44)},    // 44 ARRAY_CONCAT
    {0, R(45)},    // 45 CALL
    {4, R(46)},    // 46 STOP
    {1, -1},       // 47 POP
    {1, 0},        // 48 NEG
    {1, 0},        // 49 NOT
    {1, -1},       // 50 TAGREF_BEGIN
    {16, 0},       // 51 TAGREF_BEGIN_SYSVAR
    {8, R(52)},    // 52 TAGREF_BEGIN_SUBSCRIPT
    {16, R(53)},   // 53 TAGREF_BEGIN_SUBSCRIPT_SYSVAR
    {2, 1},        // 54 TAGREF_FETCH
    {2, -1},       // 55 TAGREF_STORE
    {0, 0},        // 56 END
    {16, 0},       // 57 TAG
    {24, R(58)},   // 58 TAG_SUBSCRIPT
    {1, 1},        // 59 RETURN
    {1, 1},        // 60 RETURN_END
    {0, R(61)},    // 61 STRUCT_LITERAL
    {8, 1},        // 62 PUSH_CONST_REF
    {2, -1},       // 63 MATMUL
    {8, 0},        // 64 ON_IOERROR
    {1, 0},        // 65 RETALL
    {1, 0},        // 66 EXECUTE1
    {4, R(67)},    // 67 EXECUTE
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0},  // 68..74 NOP1..NOP7
    {16, 0},       // 75 LINE_FILE
    {4, 0},        // 76 LINE_BREAK
    {16, 0},       // 77 LINE_FILE_BREAK
    {2, -1},       // 78 MATMUL2
    {1, 0},        // 79 DEREF
    {1, -1},       // 80 SWITCH_END
    {1, -1},       // 81 INC
    {1, 0},        // 82 INC_KEEP
    {1, -1},       // 83 DEC
    {1, 0},        // 84 DEC_KEEP
    {8, R(85)},    // 85 INC_SUBSCRIPT
    {8, R(86)},    // 86 DEC_SUBSCRIPT
    {2, 0},        // 87 TAGREF_INC
    {2, 0},        // 88 TAGREF_DEC
    {8, R(89)},    // 89 SUBSCRIPT_KEEP
    {16, R(90)},   // 90 SUBSCRIPT_SYSVAR_KEEP
    {4, 1},        // 91 DUP
    {0, 0},        // 92 NOP
    {8, -1},       // 93 JUMP_FALSE_PRED
    {8, 0},        // 94 AND_JUMP
    {8, 0},        // 95 OR_JUMP
    {1, 0},        // 96 TRUTH
    {1, 0},        // 97 LNOT
    {64, -2},      // 98 FOREACH_INIT
    {64, -3},      // 99 FOREACH_INIT_KEY
    {8, 0},        // 100 FOREACH_NEXT
    {8, 0},        // 101 FOREACH_NEXT_KEY
    {4, R(102)},   // 102 ARRAY_RANGE
};

extern "C" int KWO_SubscriptOperandCount(int count, int32_t mask) {
  static const int per_code[8] = {1, 0, 2, 1, 3, 2, 0, 0};
  if (mask == 0) return count;
  int n = 0;
  uint32_t m = (uint32_t)mask;
  for (int i = 0; i < count; i++, m >>= 3) n += per_code[m & 7];
  return n;
}

extern "C" int KWO_InstructionLength(const uint8_t *p) {
  int op = p[0];
  if (op >= KWO_NUM_OPCODES) return 0;
  switch (op) {
    case OP_CALL: return KWO_LEN_CALL_HEADER + kwo_code_i16(p, KWO_OFF_CALL_TAIL);
    case OP_STRUCT_LITERAL: return KWO_LEN_STRUCT_HEADER + 8 * kwo_code_u16(p, KWO_OFF_SL_NENTRIES);
    case OP_NOP: return p[1];
    case OP_END: return 1;
    default: return KWO_OpcodeInfo[op].length;
  }
}

extern "C" int KWO_OpcodeStackEffect(const uint8_t *p) {
  int op = p[0];
  if (op >= KWO_NUM_OPCODES) return 0;
  int e = KWO_OpcodeInfo[op].effect;
  if (e < KWO_OPCODE_EFFECT_RULE) return e;
  int consume = p[1] == 1;
  switch (op) {
    case OP_SUBSCRIPT: return consume ? -KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) : 0;
    case OP_SUBSCRIPT_SYSVAR: return consume ? -KWO_SubscriptOperandCount(p[3], kwo_code_i32(p, 4)) : 0;
    case OP_ASSIGN_SUBSCRIPT:
      return consume ? -(KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) + 2) : -2;
    case OP_ASSIGN_SUBSCRIPT_SYSVAR:
      return consume ? -(KWO_SubscriptOperandCount(p[3], kwo_code_i32(p, 4)) + 1) : -1;
    case OP_ARRAY_CONCAT:
    case OP_ARRAY_RANGE: return 1 - kwo_code_u16(p, 2);
    case OP_CALL: {
      int argc = kwo_code_u16(p, KWO_OFF_CALL_ARGC);
      return -argc + ((kwo_code_u32(p, KWO_OFF_CALL_FLAGS) & KWO_CALL_FUNCTION) ? 1 : 0);
    }
    case OP_STOP:
    case OP_EXECUTE: return -kwo_code_u16(p, 2);
    case OP_TAGREF_BEGIN_SUBSCRIPT:
      return consume ? -(KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) + 1) : -1;
    case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR:
      return consume ? -KWO_SubscriptOperandCount(p[3], kwo_code_i32(p, 4)) : 0;
    case OP_TAG_SUBSCRIPT: return -KWO_SubscriptOperandCount(p[1], kwo_code_i32(p, 4));
    case OP_STRUCT_LITERAL: return 1 - kwo_code_u16(p, KWO_OFF_SL_NVALUES);
    case OP_INC_SUBSCRIPT:
    case OP_DEC_SUBSCRIPT: return consume ? 1 - KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) : 0;
    case OP_SUBSCRIPT_KEEP:
      return consume ? -(KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) + 1) : 0;
    case OP_SUBSCRIPT_SYSVAR_KEEP:
      return consume ? -(KWO_SubscriptOperandCount(p[3], kwo_code_i32(p, 4)) + 1) : 0;
  }
  return 0;
}

static const char *const kOpNames[KWO_NUM_OPCODES] = {
    "OP_NONE", "OP_PUSH_LOCAL", "OP_PUSH_LOCAL_SHORT", "OP_PUSH_LOCAL_ALT", "OP_PUSH_LOCAL_ALT_SHORT",
    "OP_PUSH_COMMON", "OP_PUSH_COMMON_SHORT", "OP_PUSH_PARAM", "OP_PUSH_SYSVAR", "OP_SUBSCRIPT",
    "OP_SUBSCRIPT_SYSVAR", "OP_ASSIGN", "OP_ASSIGN_SYSVAR", "OP_ASSIGN_SUBSCRIPT",
    "OP_ASSIGN_SUBSCRIPT_SYSVAR", "OP_PUSH_CONST", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV", "OP_MIN",
    "OP_MAX", "OP_POW", "OP_MOD", "OP_AND", "OP_OR", "OP_XOR", "OP_EQ", "OP_NE", "OP_LE", "OP_LT",
    "OP_GE", "OP_GT", "OP_ROTATE", "OP_JUMP", "OP_JUMP_FALSE", "OP_LINE", "OP_INCDEC_COPY",
    "OP_FOR_INIT", "OP_FOR_INIT_STEP", "OP_FOR_NEXT", "OP_FOR_NEXT_STEP", "OP_CASE_TEST",
    "OP_CASE_NOMATCH", "OP_ARRAY_CONCAT", "OP_CALL", "OP_STOP", "OP_POP", "OP_NEG", "OP_NOT",
    "OP_TAGREF_BEGIN", "OP_TAGREF_BEGIN_SYSVAR", "OP_TAGREF_BEGIN_SUBSCRIPT",
    "OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR", "OP_TAGREF_FETCH", "OP_TAGREF_STORE", "OP_END", "OP_TAG",
    "OP_TAG_SUBSCRIPT", "OP_RETURN", "OP_RETURN_END", "OP_STRUCT_LITERAL", "OP_PUSH_CONST_REF",
    "OP_MATMUL", "OP_ON_IOERROR", "OP_RETALL", "OP_EXECUTE1", "OP_EXECUTE", "OP_NOP1", "OP_NOP2",
    "OP_NOP3", "OP_NOP4", "OP_NOP5", "OP_NOP6", "OP_NOP7", "OP_LINE_FILE", "OP_LINE_BREAK",
    "OP_LINE_FILE_BREAK", "OP_MATMUL2", "OP_DEREF", "OP_SWITCH_END", "OP_INC", "OP_INC_KEEP", "OP_DEC",
    "OP_DEC_KEEP", "OP_INC_SUBSCRIPT", "OP_DEC_SUBSCRIPT", "OP_TAGREF_INC", "OP_TAGREF_DEC",
    "OP_SUBSCRIPT_KEEP", "OP_SUBSCRIPT_SYSVAR_KEEP", "OP_DUP", "OP_NOP", "OP_JUMP_FALSE_PRED",
    "OP_AND_JUMP", "OP_OR_JUMP", "OP_TRUTH", "OP_LNOT", "OP_FOREACH_INIT", "OP_FOREACH_INIT_KEY",
    "OP_FOREACH_NEXT", "OP_FOREACH_NEXT_KEY", "OP_ARRAY_RANGE"};

// The table's effects are the emitter's (the depth a routine records, also
// in save files); some instructions move the stack otherwise when they run:
// an element increment pops its variable (and, consuming, its subscripts),
// a two- or three-argument EXECUTE and a subscripted system variable push
// their result, and a tag given as an expression (no name) pops its index
// too.
extern "C" int KWO_OpcodeRunEffect(const uint8_t *p) {
  void *id;
  switch (p[0]) {
    case OP_SUBSCRIPT_SYSVAR: return KWO_OpcodeStackEffect(p) + 1;
    case OP_INC_SUBSCRIPT:
    case OP_DEC_SUBSCRIPT:
      return p[1] == 1 ? -(KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) + 1) : -1;
    case OP_EXECUTE: return 1 - kwo_code_u16(p, 2);
    case OP_TAG:
      id = kwo_code_ptr(p, 8);
      return id ? 0 : -1;
    case OP_TAG_SUBSCRIPT:
      id = kwo_code_ptr(p, KWO_OFF_TAGSUB_PTR);
      return KWO_OpcodeStackEffect(p) - (id ? 0 : 1);
    default: return KWO_OpcodeStackEffect(p);
  }
}

extern "C" const char *KWO_OpcodeName(int opcode) {
  return opcode >= 0 && opcode < KWO_NUM_OPCODES ? kOpNames[opcode] : "?";
}
