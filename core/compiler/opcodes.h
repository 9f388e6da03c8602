// Instruction code of compiled routines: opcodes, the byte layout of every
// instruction and the opcode table (length and operand-stack effect).
// This layout is also the stored format of compiled routines in save files:
// offsets and lengths never change. Multi-byte operands are little-endian and
// instructions are not aligned, so operands are read and written through the
// memcpy accessors below.
#pragma once
#include <cstdint>
#include <cstring>

#include "kwo/types.h"

enum KWO_OPCODE : uint8_t {
  OP_NONE = 0,
  OP_PUSH_LOCAL = 1,
  OP_PUSH_LOCAL_SHORT = 2,
  OP_PUSH_LOCAL_ALT = 3,
  OP_PUSH_LOCAL_ALT_SHORT = 4,
  OP_PUSH_COMMON = 5,
  OP_PUSH_COMMON_SHORT = 6,
  OP_PUSH_PARAM = 7,
  OP_PUSH_SYSVAR = 8,
  OP_SUBSCRIPT = 9,
  OP_SUBSCRIPT_SYSVAR = 10,
  OP_ASSIGN = 11,
  OP_ASSIGN_SYSVAR = 12,
  OP_ASSIGN_SUBSCRIPT = 13,
  OP_ASSIGN_SUBSCRIPT_SYSVAR = 14,
  OP_PUSH_CONST = 15,
  OP_ADD = 16,
  OP_SUB = 17,
  OP_MUL = 18,
  OP_DIV = 19,
  OP_MIN = 20,  // <
  OP_MAX = 21,  // >
  OP_POW = 22,
  OP_MOD = 23,
  OP_AND = 24,
  OP_OR = 25,
  OP_XOR = 26,
  OP_EQ = 27,
  OP_NE = 28,
  OP_LE = 29,
  OP_LT = 30,
  OP_GE = 31,
  OP_GT = 32,
  OP_ROTATE = 33,
  OP_JUMP = 34,
  OP_JUMP_FALSE = 35,
  OP_LINE = 36,
  OP_INCDEC_COPY = 37,
  OP_FOR_INIT = 38,
  OP_FOR_INIT_STEP = 39,
  OP_FOR_NEXT = 40,
  OP_FOR_NEXT_STEP = 41,
  OP_CASE_TEST = 42,
  OP_CASE_NOMATCH = 43,
  OP_ARRAY_CONCAT = 44,
  OP_CALL = 45,
  OP_STOP = 46,
  OP_POP = 47,
  OP_NEG = 48,
  OP_NOT = 49,
  OP_TAGREF_BEGIN = 50,
  OP_TAGREF_BEGIN_SYSVAR = 51,
  OP_TAGREF_BEGIN_SUBSCRIPT = 52,
  OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR = 53,
  OP_TAGREF_FETCH = 54,
  OP_TAGREF_STORE = 55,
  OP_END = 56,
  OP_TAG = 57,
  OP_TAG_SUBSCRIPT = 58,
  OP_RETURN = 59,
  OP_RETURN_END = 60,
  OP_STRUCT_LITERAL = 61,
  OP_PUSH_CONST_REF = 62,
  OP_MATMUL = 63,
  OP_ON_IOERROR = 64,
  OP_RETALL = 65,
  OP_EXECUTE1 = 66,
  OP_EXECUTE = 67,
  OP_NOP1 = 68,
  OP_NOP2 = 69,
  OP_NOP3 = 70,
  OP_NOP4 = 71,
  OP_NOP5 = 72,
  OP_NOP6 = 73,
  OP_NOP7 = 74,
  OP_LINE_FILE = 75,
  OP_LINE_BREAK = 76,
  OP_LINE_FILE_BREAK = 77,
  OP_MATMUL2 = 78,
  OP_DEREF = 79,
  OP_SWITCH_END = 80,
  OP_INC = 81,
  OP_INC_KEEP = 82,
  OP_DEC = 83,
  OP_DEC_KEEP = 84,
  OP_INC_SUBSCRIPT = 85,
  OP_DEC_SUBSCRIPT = 86,
  OP_TAGREF_INC = 87,
  OP_TAGREF_DEC = 88,
  OP_SUBSCRIPT_KEEP = 89,
  OP_SUBSCRIPT_SYSVAR_KEEP = 90,
  OP_DUP = 91,
  OP_NOP = 92,
  OP_JUMP_FALSE_PRED = 93,
  OP_AND_JUMP = 94,
  OP_OR_JUMP = 95,
  OP_TRUTH = 96,
  OP_LNOT = 97,
  OP_FOREACH_INIT = 98,
  OP_FOREACH_INIT_KEY = 99,
  OP_FOREACH_NEXT = 100,
  OP_FOREACH_NEXT_KEY = 101,
  OP_ARRAY_RANGE = 102,
};
#define KWO_NUM_OPCODES 103

// One entry per opcode: instruction length in bytes (0 for the variable-length
// opcodes OP_CALL, OP_END, OP_STRUCT_LITERAL, OP_NOP) and operand-stack effect.
// An effect of KWO_OPCODE_EFFECT_RULE + opcode means it depends on the operands
// (see KWO_OpcodeStackEffect).
typedef struct {
  int32_t length;
  int32_t effect;
} KWO_OPCODE_INFO;
#define KWO_OPCODE_EFFECT_RULE 1024

// Size of a variable cell in the frame; local slot offset = index * 24.
#define KWO_VAR_CELL_SIZE 24
// Short push forms are used while the slot offset is below this.
#define KWO_SHORT_OFFSET_LIMIT 48129

// Subscript mask codes, 3 bits per subscript, last subscript lowest.
enum {
  KWO_SUB_INDEX = 0,
  KWO_SUB_ALL = 1,         // *
  KWO_SUB_RANGE = 2,       // lo:hi
  KWO_SUB_RANGE_ALL = 3,   // lo:*
  KWO_SUB_RANGE_STRIDE = 4,      // lo:hi:stride
  KWO_SUB_RANGE_ALL_STRIDE = 5,  // lo:*:stride
};

// Fixed instruction lengths.
enum {
  KWO_LEN_PUSH = 8,         // 1, 3, 5
  KWO_LEN_PUSH_SHORT = 4,   // 2, 4, 6, 7
  KWO_LEN_SYSVAR = 16,      // 8, 10, 12, 14, 51, 53, 90
  KWO_LEN_SUBSCRIPT = 8,    // 9, 13, 52, 85, 86, 89
  KWO_LEN_CONST = 32,       // 15
  KWO_LEN_BINOP = 2,        // 16..32, 63, 78
  KWO_LEN_JUMP = 8,         // 34, 35, 42, 64, 93, 94, 95, 40, 41, 100, 101
  KWO_LEN_LINE = 4,         // 36, 76
  KWO_LEN_LINE_FILE = 16,   // 75, 77
  KWO_LEN_FOR_INIT = 40,
  KWO_LEN_FOR_INIT_STEP = 56,
  KWO_LEN_FOREACH_INIT = 64,
  KWO_LEN_CALL_HEADER = 24,
  KWO_LEN_STRUCT_HEADER = 16,
  KWO_LEN_TAG = 16,
  KWO_LEN_TAG_SUBSCRIPT = 24,
};

// Operand offsets (bytes from the opcode byte).
enum {
  KWO_OFF_FLAG = 1,           // byte 1 of most instructions
  KWO_OFF_U16 = 2,            // u16 at 2: short slot, param index, line, counts
  KWO_OFF_I32 = 4,            // i32 at 4: slot, jump offset, subscript mask
  KWO_OFF_PTR = 8,            // pointer at 8 (sysvar record / identifier)
  KWO_OFF_SUB_COUNT = 2,      // byte 2 of OP_SUBSCRIPT family: subscript count
  KWO_OFF_SV_UNRESOLVED = 2,  // byte 2 of OP_SUBSCRIPT_SYSVAR family
  KWO_OFF_SV_SUB_COUNT = 3,   // byte 3 of OP_SUBSCRIPT_SYSVAR family
  KWO_OFF_CONST_CELL = 8,     // OP_PUSH_CONST: cell type at 8, flags at 9
  KWO_OFF_CONST_VALUE = 16,   // OP_PUSH_CONST: 16-byte value
  KWO_OFF_LOOP_PREV = 8,      // loop set-up: code offset of the previous set-up
  KWO_OFF_FOREACH_SLOT = 12,  // FOREACH set-up: u32 hidden-variable slot + 1 (0: none)
  KWO_OFF_TAGSUB_PTR = 16,    // OP_TAG_SUBSCRIPT: tag identifier
  // OP_CALL
  KWO_OFF_CALL_FLAGS = 4,
  KWO_OFF_CALL_ARGC = 8,
  KWO_OFF_CALL_TAIL = 10,
  KWO_OFF_CALL_RTN = 16,
  KWO_OFF_CALL_PERM = 24,
  // OP_STRUCT_LITERAL
  KWO_OFF_SL_CLASS = 1,
  KWO_OFF_SL_NENTRIES = 2,
  KWO_OFF_SL_NVALUES = 4,
  KWO_OFF_SL_NAME = 8,
  KWO_OFF_SL_ENTRIES = 16,
};

// OP_CALL flags.
enum {
  KWO_CALL_RESOLVED = 0x1,   // pointer is a routine record; method: name holds "::"
  KWO_CALL_METHOD = 0x2,
  KWO_CALL_FUNCTION = 0x4,   // result pushed
  KWO_CALL_SYSTEM = 0x8,
  KWO_CALL_LIFECYCLE = 0x10, // INIT or CLEANUP method
  KWO_CALL_INDIRECT = 0x20,  // CALL_FUNCTION / CALL_METHOD / CALL_PROCEDURE
  KWO_CALL_DOT = 0x40,       // obj.m(...) instead of obj->m(...)
};

// Little-endian operand access on unaligned code bytes.
static inline uint8_t kwo_code_u8(const uint8_t *p, int off) { return p[off]; }
static inline uint16_t kwo_code_u16(const uint8_t *p, int off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
static inline int16_t kwo_code_i16(const uint8_t *p, int off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
static inline int32_t kwo_code_i32(const uint8_t *p, int off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
static inline uint32_t kwo_code_u32(const uint8_t *p, int off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
static inline void *kwo_code_ptr(const uint8_t *p, int off) {
  void *v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
static inline void kwo_code_set_u16(uint8_t *p, int off, uint16_t v) { std::memcpy(p + off, &v, 2); }
static inline void kwo_code_set_i16(uint8_t *p, int off, int16_t v) { std::memcpy(p + off, &v, 2); }
static inline void kwo_code_set_i32(uint8_t *p, int off, int32_t v) { std::memcpy(p + off, &v, 4); }
static inline void kwo_code_set_u32(uint8_t *p, int off, uint32_t v) { std::memcpy(p + off, &v, 4); }
static inline void kwo_code_set_ptr(uint8_t *p, int off, const void *v) {
  std::memcpy(p + off, &v, sizeof v);
}

KWO_BEGIN_DECLS
// The opcode table, indexed by opcode 0..102.
extern KWO_EXPORT const KWO_OPCODE_INFO KWO_OpcodeInfo[KWO_NUM_OPCODES];
// Number of operand-stack values that `count` subscripts with `mask` consume.
KWO_EXPORT int KWO_SubscriptOperandCount(int count, int32_t mask);
// Length in bytes of the instruction at p (variable-length forms included;
// OP_END counts as 1 so that a walk can stop on it).
KWO_EXPORT int KWO_InstructionLength(const uint8_t *p);
// Operand-stack effect of the instruction at p (rules resolved).
KWO_EXPORT int KWO_OpcodeStackEffect(const uint8_t *p);
// The change the instruction at p makes to the operand stack when it runs
// (what a walk of the code follows).
KWO_EXPORT int KWO_OpcodeRunEffect(const uint8_t *p);
// Printable name of an opcode ("OP_ADD"), "?" when out of range.
KWO_EXPORT const char *KWO_OpcodeName(int opcode);
KWO_END_DECLS

#ifdef __cplusplus
// KWO_InstructionLength for the interpreter's hot paths: the table's length
// for the opcodes of one length, the full rule for the others.
inline int kwo_instruction_length(const uint8_t *p) {
  const int op = p[0];
  if (__builtin_expect(op < KWO_NUM_OPCODES && op != OP_CALL && op != OP_STRUCT_LITERAL && op != OP_NOP && op != OP_END, 1))
    return KWO_OpcodeInfo[op].length;
  return KWO_InstructionLength(p);
}
#endif
