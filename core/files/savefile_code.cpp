// Compiled routines in save files. A routine travels in a portable form: its
// header and symbol table, then its instructions one by one, every jump
// target a label number, every variable a cell or symbol index and every
// routine, system variable, tag and structure a name; padding instructions
// are left out. The reader rebuilds the code through the code emitter and
// checks everything a file could get wrong before the routine is stored:
// opcodes, indexes against the record's own counts, labels, loop pairing,
// keyword tails and the operand-stack depth the emitter measures.
//
// Routine bodies also pass through the streams' keyed byte transform (an
// obfuscation shared with the unit layer, keyed from the timestamp texts).
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/opcodes.h"
#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/common.h"
#include "kwo/compiler.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/streams.h"
#include "kwo/structs.h"
#include "runtime/longjump.h"

namespace kwo_save {

namespace {

// Newest format read_routine() takes. A higher version ends in a message before the reader is
// built, as does one below 6, so the version tests further down only have to tell 6, 7, 8 and
// later apart.
constexpr int kFormatVersion = kRoutineFormat;
// Header flag bits a routine may carry across sessions (the rest describe
// this process: own buffers, an active frame, profiling).
constexpr uint32_t kRoutineFlagsKept = 0x3FFFFu & ~(uint32_t)(PROBLK_F_OWNBUF | PROBLK_F_ACTIVE | PROBLK_F_PROFILED);
// A longer string constant is cut to this many bytes on reading; it does not make the routine
// damaged.
constexpr size_t kMaxStringConst = 32767;
// Operands a path may hold beyond the emitter's running count (it counts
// an EXECUTE's result one short).
constexpr int32_t kStackSlack = 8;

// Takes the running hash and gives back the next one, so calls can be nested over several texts.
// Only the first 255 bytes of a text count, and the 32-bit products are meant to wrap.
uint32_t fnv(uint32_t h, const std::string &s) {
  size_t n = s.size() < 255 ? s.size() : 255;
  for (size_t i = 0; i < n; i++) {
    h ^= (uint8_t)s[i];
    h *= 16777619u;
  }
  // The closing byte keeps the split between texts in the hash: "ab" then "c" feeds other bytes
  // than "a" then "bc".
  h ^= 0x0Au;
  return h * 16777619u;
}

// A routine record's kind for the verbose messages.
const char *kind_of(uint32_t flags) { return (flags & PROBLK_F_FUNCTION) ? "function" : "procedure"; }

// The instructions whose 32-bit word at offset 4 is a distance from their own start to another
// instruction. Loop set-ups hold one too but are asked for separately, and OP_PUSH_CONST_REF is
// left out because its distance is counted 8 bytes further. An opcode missing here would travel
// without its label.
bool is_jump(int op) {
  switch (op) {
    case OP_JUMP:
    case OP_JUMP_FALSE:
    case OP_FOR_NEXT:
    case OP_FOR_NEXT_STEP:
    case OP_CASE_TEST:
    case OP_ON_IOERROR:
    case OP_JUMP_FALSE_PRED:
    case OP_AND_JUMP:
    case OP_OR_JUMP:
    case OP_FOREACH_NEXT:
    case OP_FOREACH_NEXT_KEY:
      return true;
    default:
      return false;
  }
}
// Kept apart from is_jump() because the reader must also link and count these.
bool is_loop_setup(int op) {
  return op == OP_FOR_INIT || op == OP_FOR_INIT_STEP || op == OP_FOREACH_INIT || op == OP_FOREACH_INIT_KEY;
}
// The set-up a loop-closing instruction goes back to, and the reverse.
int loop_partner(int op) {
  // Works in both directions, so loop_partner(loop_partner(op)) is op for either end of a loop.
  // The 0 for other opcodes lets callers use the result as the test for a loop instruction.
  switch (op) {
    case OP_FOR_INIT: return OP_FOR_NEXT;
    case OP_FOR_INIT_STEP: return OP_FOR_NEXT_STEP;
    case OP_FOREACH_INIT: return OP_FOREACH_NEXT;
    case OP_FOREACH_INIT_KEY: return OP_FOREACH_NEXT_KEY;
    case OP_FOR_NEXT: return OP_FOR_INIT;
    case OP_FOR_NEXT_STEP: return OP_FOR_INIT_STEP;
    case OP_FOREACH_NEXT: return OP_FOREACH_INIT;
    case OP_FOREACH_NEXT_KEY: return OP_FOREACH_INIT_KEY;
    default: return 0;
  }
}
// The range test leans on the numbering of the opcodes: whatever stands between OP_ADD and OP_GT
// is taken as a two-operand operator with a flag in byte 1.
bool is_binop(int op) { return (op >= OP_ADD && op <= OP_GT) || op == OP_MATMUL || op == OP_MATMUL2; }
// These keep a flag in byte 1, the subscript count in byte 2 and the subscript mask at offset 4.
bool is_subscript(int op) {
  return op == OP_SUBSCRIPT || op == OP_ASSIGN_SUBSCRIPT || op == OP_TAGREF_BEGIN_SUBSCRIPT ||
         op == OP_INC_SUBSCRIPT || op == OP_DEC_SUBSCRIPT || op == OP_SUBSCRIPT_KEEP;
}
// Here byte 2 says whether the variable is still only a name, so the subscript count moves to byte
// 3. Mixing this group up with is_subscript() would read the wrong byte as the count.
bool is_subscript_sysvar(int op) {
  return op == OP_SUBSCRIPT_SYSVAR || op == OP_ASSIGN_SUBSCRIPT_SYSVAR || op == OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR ||
         op == OP_SUBSCRIPT_SYSVAR_KEEP;
}
// Byte 1 says whether the pointer at offset 8 is a name or a system variable.
bool is_simple_sysvar(int op) { return op == OP_PUSH_SYSVAR || op == OP_ASSIGN_SYSVAR || op == OP_TAGREF_BEGIN_SYSVAR; }

// The depth a routine's record gives for its code: the effects of the
// opcode table added up in code order (the file format's measure, which
// counts a few instructions otherwise than they run); -1 for code that does
// not step through.
int32_t recorded_depth(const uint8_t *code, int32_t len) {
  // Jumps are not followed. Effects of +1, +1, -1, +1 give depths 1, 2, 1, 2 and the answer 2;
  // since top starts at 0, code that only takes operands answers 0, which leaves -1 free for the
  // failure.
  int32_t depth = 0, top = 0;
  for (int32_t at = 0; at < len;) {
    const uint8_t *p = code + at;
    if (*p == OP_END) break;
    int l = KWO_InstructionLength(p);
    // A length of 0 would keep the walk on the same instruction for good.
    if (l <= 0) return -1;
    depth += KWO_OpcodeStackEffect(p);
    if (depth > top) top = depth;
    at += l;
  }
  return top;
}

// The throw keeps the noreturn promise should the message call come back.
[[noreturn]] void internal(const char *what) {
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, what);
  throw Bad{KWO_M_SR_BADMAGIC};
}

std::string ident_text(const void *id) { return id ? static_cast<const KWO_IDENT *>(id)->name : ""; }

// ================================================================ writing

struct RoutineWriter {
  // The writer only borrows both for the length of one write_routine() call and changes nothing in
  // the routine.
  PROBLK *r;
  Out &o;

  // Turns a distance back from data_end into a symbol number. The parameter names take the first 8
  // bytes per parameter, so with 2 parameters a distance of 16 plus three cells is symbol 3. A
  // distance of 16 or less, or one between cells, is an internal error.
  int32_t symbol_index(uint32_t dist) const {
    int64_t rel = (int64_t)dist - 8 * (int64_t)r->nparams;
    if (rel <= 0 || rel % KWO_VAR_CELL_SIZE) internal("symbol table");
    return (int32_t)(rel / KWO_VAR_CELL_SIZE);
  }
  // The reverse of symbol_index(). Numbers start at 1 because a distance leads to the low end of a
  // cell: the cell next to the name table starts one whole cell before it.
  KWO_SYMBOL *symbol(int32_t index) const {
    return reinterpret_cast<KWO_SYMBOL *>(r->data_end - (8 * (int64_t)r->nparams + (int64_t)index * KWO_VAR_CELL_SIZE));
  }

  // The order of the fields is the file format: read_routine() takes the name and
  // RoutineReader::header() the rest in this same sequence.
  void header() {
    const int32_t p = r->nparams;
    // The data area holds the parameter-name table, then the symbols.
    if (p < 0 || (p > 0 && r->kw_names != (uint32_t)(8 * p)) || r->data_len < 8 * p ||
        (r->data_len - 8 * p) % KWO_VAR_CELL_SIZE)
      internal("symbol table");
    // Counted from the size of the data area, not from the chain. Each cell is written below, and
    // the reader insists that the chain visits all of them.
    const int32_t v = (r->data_len - 8 * p) / KWO_VAR_CELL_SIZE;
    std::vector<KWO_COMMON *> blocks;
    std::map<KWO_COMMON *, int> number;
    // Blocks are numbered from 1 in the order the chain first meets them, which leaves 0 for a
    // symbol outside any COMMON block. A distance of 0 ends the chain; no symbol can have it.
    for (uint32_t d = r->first_sym; d;) {
      KWO_SYMBOL *s = symbol(symbol_index(d));
      auto *b = static_cast<KWO_COMMON *>(s->common);
      if (b && !number.count(b)) {
        blocks.push_back(b);
        number[b] = (int)blocks.size();
      }
      d = s->next;
    }
    o.counted(std::string(r->name->name));
    // Only informative: the reader skips this word, since the rebuilt code has a length of its
    // own.
    o.i32(r->code_len);
    o.i32(r->nlocals);
    o.i32(p);
    o.u32(r->flags & kRoutineFlagsKept);
    o.i32((int16_t)r->loop_count);
    // The reader compares the same measure, taken over the rebuilt code, with this number.
    o.i32(stack_depth());
    o.i32((int32_t)blocks.size());
    o.i32(v);
    o.i32(r->first_sym ? symbol_index(r->first_sym) : -1);
    auto **kw = p > 0 ? reinterpret_cast<KWO_IDENT **>(r->data_end - r->kw_names) : nullptr;
    // A parameter without a keyword name goes out as an empty text, which the reader turns back
    // into a null entry.
    for (int32_t i = 0; i < p; i++) o.counted(ident_text(kw[i]));
    for (KWO_COMMON *b : blocks) {
      o.counted(std::string(b->name->name));
      o.i32(b->count);
    }
    for (int32_t i = 1; i <= v; i++) {
      KWO_SYMBOL *s = symbol(i);
      o.counted(ident_text(s->name));
      o.i32(s->common ? number[static_cast<KWO_COMMON *>(s->common)] : 0);
      o.i32(s->next ? symbol_index(s->next) : -1);
      // Slots are byte offsets in memory and cell numbers in the file, so the file does not depend
      // on the cell size. Any negative slot becomes -1.
      o.i32(s->slot < 0 ? -1 : s->slot / KWO_VAR_CELL_SIZE);
    }
  }

  int32_t stack_depth() const {
    int32_t top = recorded_depth(r->code, r->code_len);
    if (top < 0) internal("make_jmp_tbl");
    return top;
  }

  // Works in two passes. The first steps through the code and collects the jump targets, because a
  // label's number is known only when all targets are; the second writes the instructions with
  // those numbers.
  void code() {
    // Every jump target becomes a label, numbered in code order.
    std::map<int32_t, int32_t> labels;
    // A target must be the start of an instruction: the reader can place a label only in front of
    // one.
    std::set<int32_t> starts;
    int32_t at = 0;
    for (;;) {
      // Tested before each opcode is read, so code without an OP_END stops here and does not run
      // past the buffer.
      if (at < 0 || at >= r->code_len) internal("make_jmp_tbl");
      const uint8_t *p = r->code + at;
      int op = *p;
      starts.insert(at);
      if (op == OP_END) break;
      int len = KWO_InstructionLength(p);
      if (len <= 0 || op == 0) internal("make_jmp_tbl");
      if (is_jump(op) || is_loop_setup(op)) {
        int32_t rel = kwo_code_i32(p, 4);
        // A distance of 0 in OP_ON_IOERROR means that no handler is set. It gets no label and is
        // written as 0, a number no label has.
        if (!(op == OP_ON_IOERROR && rel == 0)) labels[at + rel] = 0;
      } else if (op == OP_PUSH_CONST_REF) {
        // The stored distance leads 8 bytes into the constant's instruction, to its type byte. A
        // reference at 40 holding 68 points at 108, so the label belongs at 100.
        labels[at + kwo_code_i32(p, 4) - 8] = 0;
      }
      at += len;
    }
    int32_t n = 0;
    // The map runs in order of offset, so the numbers rise with the code. The reader relies on
    // this: the file holds no number beside a label's place, and the reader just counts the
    // markers.
    for (auto &l : labels) {
      if (!starts.count(l.first)) internal("make_jmp_tbl");
      l.second = ++n;
    }
    o.i32(n);
    auto label_of = [&](int32_t target) { return labels.at(target); };
    // Labels met but not yet written. A jump to padding must land on the next real instruction, so
    // the count is carried over it: targets at a NOP at 40 and at the instruction at 48 give two
    // markers before the latter, and both labels end up there.
    int pending = 0;
    for (at = 0;;) {
      const uint8_t *p = r->code + at;
      int op = *p;
      // OP_END is one byte, given here because the first pass stops before asking for its length.
      int len = op == OP_END ? 1 : KWO_InstructionLength(p);
      if (labels.count(at)) pending++;
      bool nop = (op >= OP_NOP1 && op <= OP_NOP7) || op == OP_NOP;
      if (!nop) {
        // A marker is a word of 0 where an opcode would stand. It cannot be mistaken for one,
        // since the first pass refuses opcode 0.
        for (; pending; pending--) o.u32(0);
        instruction(p, at, label_of);
      }
      // Tested after the writing, so that OP_END itself is in the record and closes the reader's
      // loop.
      if (op == OP_END) break;
      at += len;
    }
  }

  template <class L>
  void instruction(const uint8_t *p, int32_t at, L &label_of) {
    int op = *p;
    // Breakpoints and source file pointers belong to this session, so only the line number
    // travels. The reader refuses the other three forms and emits one line-file record of its own.
    if (op == OP_LINE_FILE || op == OP_LINE_BREAK || op == OP_LINE_FILE_BREAK) op = OP_LINE;
    o.u32((uint32_t)op);
    switch (op) {
      case OP_LINE:
        o.i32((int16_t)kwo_code_u16(p, 2));
        break;
      case OP_PUSH_LOCAL:
      case OP_PUSH_LOCAL_ALT:
        // Byte offsets become cell numbers; the reader checks them against the number of locals
        // and multiplies them back.
        o.i32(kwo_code_i32(p, 4) / KWO_VAR_CELL_SIZE);
        break;
      case OP_PUSH_LOCAL_SHORT:
      case OP_PUSH_LOCAL_ALT_SHORT:
        o.i32(kwo_code_u16(p, 2) / KWO_VAR_CELL_SIZE);
        break;
      case OP_PUSH_COMMON:
        // Both COMMON forms name a symbol by its number; the reader works the distance out again
        // from its own counts.
        o.i32(symbol_index((uint32_t)kwo_code_i32(p, 4)));
        break;
      case OP_PUSH_COMMON_SHORT:
        o.i32(symbol_index(kwo_code_u16(p, 2)));
        break;
      case OP_PUSH_PARAM:
      case OP_STOP:
        o.u32(kwo_code_u16(p, 2));
        break;
      case OP_PUSH_CONST:
        constant(p);
        break;
      case OP_ROTATE:
      case OP_INCDEC_COPY:
      case OP_DUP:
      case OP_ARRAY_CONCAT:
      case OP_ARRAY_RANGE:
        o.u32(p[1]);
        o.u32(kwo_code_u16(p, 2));
        break;
      case OP_EXECUTE:
        o.u32(kwo_code_u16(p, 2));
        break;
      case OP_PUSH_CONST_REF:
        // Takes off the same 8 bytes as the first pass did, otherwise the target would not be
        // among the labels.
        o.i32(label_of(at + kwo_code_i32(p, 4) - 8));
        break;
      case OP_CALL:
        call(p);
        break;
      case OP_TAGREF_FETCH:
      case OP_TAGREF_STORE:
      case OP_TAGREF_INC:
      case OP_TAGREF_DEC:
        o.u32(p[1]);
        break;
      case OP_TAG:
        // A tag given as an expression has a null pointer here and travels as an empty name.
        o.counted(ident_text(kwo_code_ptr(p, 8)));
        break;
      case OP_TAG_SUBSCRIPT:
        o.u32(p[1]);
        o.i32(kwo_code_i32(p, 4));
        o.counted(ident_text(kwo_code_ptr(p, 16)));
        break;
      case OP_STRUCT_LITERAL:
        struct_literal(p);
        break;
      default:
        // What falls through all the tests below has no operands, and its opcode word is the whole
        // of its record.
        if (is_simple_sysvar(op)) {
          o.counted(sysvar_name(p[1], kwo_code_ptr(p, 8)));
        } else if (is_subscript_sysvar(op)) {
          o.u32(p[1]);
          o.u32(p[3]);
          o.i32(kwo_code_i32(p, 4));
          // The name is written last, and byte 2 is not written at all: whether the variable is
          // known is decided again in the session that restores it.
          o.counted(sysvar_name(p[2], kwo_code_ptr(p, 8)));
        } else if (is_subscript(op)) {
          o.u32(p[1]);
          o.u32(p[2]);
          o.i32(kwo_code_i32(p, 4));
        } else if (is_binop(op)) {
          o.u32(p[1]);
        } else if (is_jump(op) || is_loop_setup(op)) {
          int32_t rel = kwo_code_i32(p, 4);
          o.i32(op == OP_ON_IOERROR && rel == 0 ? 0 : label_of(at + rel));
        }
        break;
    }
  }

  // With pending set the pointer is an identifier, otherwise a system variable definition. Reading
  // one as the other would take the name from the wrong structure.
  static std::string sysvar_name(int pending, void *ptr) {
    if (pending) return ident_text(ptr);
    auto *sv = static_cast<KWO_SYSVAR *>(ptr);
    return sv && sv->name ? sv->name->name : "";
  }

  // The type is byte 8 of the instruction and the flags are byte 9; RoutineReader::constant()
  // reads the same words in the same order.
  void constant(const uint8_t *p) {
    int type = p[8];
    o.u32((uint32_t)type);
    o.u32(p[9]);
    const uint8_t *v = p + KWO_OFF_CONST_VALUE;
    switch (type) {
      case TYP_BYTE: o.u32(v[0]); break;
      case TYP_INT: { int16_t x; std::memcpy(&x, v, 2); o.i32(x); break; }
      case TYP_UINT: { uint16_t x; std::memcpy(&x, v, 2); o.u32(x); break; }
      case TYP_LONG:
      case TYP_ULONG:
      case TYP_FLOAT:
        o.words(v, 1, 4);
        break;
      case TYP_DOUBLE:
      case TYP_LONG64:
      case TYP_ULONG64:
        o.words(v, 1, 8);
        break;
      // Complex constants travel as their real and imaginary parts.
      case TYP_COMPLEX: o.words(v, 2, 4); break;
      case TYP_DCOMPLEX: o.words(v, 2, 8); break;
      case TYP_STRING: {
        KWO_STRING s;
        std::memcpy(&s, v, sizeof s);
        // A null or empty string is written with length 0, whatever its other fields hold.
        o.str(s.s, s.slen > 0 && s.s ? (size_t)s.slen : 0);
        break;
      }
      default:
        internal("IN_PCONST");
    }
  }

  void call(const uint8_t *p) {
    uint32_t flags = kwo_code_u32(p, KWO_OFF_CALL_FLAGS);
    int tail = kwo_code_i16(p, KWO_OFF_CALL_TAIL);
    void *target = kwo_code_ptr(p, KWO_OFF_CALL_RTN);
    std::string name;
    // The flags say what the pointer is, and the order of the tests matters. Method and indirect
    // calls hold an identifier, even with KWO_CALL_RESOLVED set. A system routine carries both
    // SYSTEM and RESOLVED, so SYSTEM must be asked first or its definition would be read as a
    // PROBLK.
    if (flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT)) name = ident_text(target);
    else if (flags & KWO_CALL_SYSTEM) name = target ? static_cast<KWO_SYSFUN_DEF2 *>(target)->name : "";
    else if (flags & KWO_CALL_RESOLVED) name = target ? ident_text(static_cast<PROBLK *>(target)->name) : "";
    else name = ident_text(target);
    if (name.size() > kIdentMax) name.resize(kIdentMax);
    o.i32(tail);
    // Only the low seven bits travel; the reader refuses a larger value.
    o.i32((int32_t)(flags & 0x7F));
    o.u32(kwo_code_u16(p, KWO_OFF_CALL_ARGC));
    o.counted(name);
    // The keyword tail goes byte by byte, one word each. It holds argument positions and names, no
    // pointers, so it needs no translation.
    for (int i = 0; i < tail; i++) o.u32(p[KWO_LEN_CALL_HEADER + i]);
  }

  void struct_literal(const uint8_t *p) {
    int k = kwo_code_u16(p, KWO_OFF_SL_NENTRIES);
    bool named = p[1] != 0;
    o.i32(k);
    o.u32(p[1]);
    o.i32((int16_t)kwo_code_u16(p, KWO_OFF_SL_NVALUES));
    o.counted(ident_text(kwo_code_ptr(p, KWO_OFF_SL_NAME)));
    for (int i = 0; i < k; i++) {
      auto *e = static_cast<KWO_IDENT *>(kwo_code_ptr(p, KWO_OFF_SL_ENTRIES + 8 * i));
      // The INHERITS mark is a special pointer value, not an identifier, and must not be followed.
      // It travels as ".", which the reader tests for before it checks for an identifier.
      if (e == KWO_STRUCT_LITERAL_INHERITS) o.counted(std::string("."));
      else o.counted(ident_text(e));
    }
    if (!named) return;
    // The class named by the literal, as registered now (none: no superclasses).
    auto *cname = k > 0 ? static_cast<KWO_IDENT *>(kwo_code_ptr(p, KWO_OFF_SL_ENTRIES)) : nullptr;
    // The first entry of a named literal is the class name. When it is absent or is the INHERITS
    // mark, the literal's own name is used.
    if (!cname || cname == KWO_STRUCT_LITERAL_INHERITS) cname = static_cast<KWO_IDENT *>(kwo_code_ptr(p, KWO_OFF_SL_NAME));
    KWO_OBJDEF *cls = cname ? KWO_ObjInsertDef(cname, 0, nullptr, 0, MSG_RET) : nullptr;
    o.counted(ident_text(cname));
    // With no class found the record says 0 superclasses, and the loop below writes none.
    o.i32(cls ? cls->n_super : 0);
    for (int i = 0; cls && i < cls->n_super; i++) o.counted(ident_text(cls->supers[i]));
  }
};

// ================================================================ stack check

// Operand slots an instruction reads below the top before it pushes its
// result: what its stack effect takes, plus the one it replaces when it
// leaves a value of its own (operators, function calls, constructors).
int slots_read(const uint8_t *p, int effect) {

  // A net effect hides operands that are replaced. An addition changes the depth by -1 but reads 2
  // slots, and OP_NEG changes nothing yet reads 1, so these are given by hand; for the rest, an
  // effect of -2 means 2 slots.
  int op = p[0];
  int taken = effect < 0 ? -effect : 0;
  switch (op) {
    case OP_CALL:
      return kwo_code_u16(p, KWO_OFF_CALL_ARGC);
    case OP_ARRAY_CONCAT:
    case OP_ARRAY_RANGE:
      return kwo_code_u16(p, 2);
    case OP_STRUCT_LITERAL:
      return kwo_code_u16(p, KWO_OFF_SL_NVALUES);
    case OP_NEG:
    case OP_NOT:
    case OP_LNOT:
    case OP_TRUTH:
    case OP_DEREF:
    case OP_EXECUTE1:
      return 1;
    case OP_EXECUTE:
      return kwo_code_u16(p, 2);
    case OP_DUP:
    case OP_ROTATE:
      // The operand names a slot below the top: with 2 there, three slots must exist.
      return kwo_code_u16(p, 2) + 1;
    case OP_INC_SUBSCRIPT:
    case OP_DEC_SUBSCRIPT:
      // (The variable and its subscripts, whether or not it takes them.)
      return KWO_SubscriptOperandCount(p[2], kwo_code_i32(p, 4)) + 1;
    default:
      return is_binop(op) ? 2 : taken;
  }
}

// The operand-stack depth on every path through the code, followed twice:
// keeping the shallowest depth met at each instruction, every instruction
// must find what it reads; keeping the deepest, no path may go deeper than
// `limit` (so no loop may leave operands behind on every turn). Control
// instructions move the stack as the interpreter does (a loop set-up takes
// its operands on both of its ways, a CASE test keeps the selector only
// when it jumps, a short-circuit jump keeps its value only when it jumps);
// an I/O error handler starts from an empty stack. Answers the fault, or
// null; *deepest receives the deepest point.
const char *check_stack_pass(const uint8_t *code, int32_t len, int32_t limit, bool is_function, bool deepest_pass,
                             int32_t *deepest) {
  // -1 marks an instruction no path has reached. Suppose one is reached at depth 3 and then at 2:
  // the shallow pass stores 2 and follows its successors again, the deep pass keeps 3 and drops
  // the new path.
  std::vector<int32_t> depth((size_t)len + 1, -1);
  std::vector<int32_t> work;
  const char *fault = nullptr;
  // Paths may meet with operands left over on one of them (the compiler
  // leaves some behind); each pass keeps one extreme, and a depth changes
  // only a bounded number of times before the code is refused.
  int64_t budget = 16 * (int64_t)len + 4096;
  // The one way to an instruction: it checks the offset and the depth, stores a better depth and
  // queues the instruction. Once a fault is set it does nothing, so the first fault found is the
  // one reported.
  auto reach = [&](int64_t at, int64_t d) {
    if (fault) return;
    if (at < 0 || at >= len) fault = "a jump outside the code";
    else if (d < 0) fault = "code that takes more from the operand stack than it put there";
    else if (d > limit) fault = "code deeper on the operand stack than the record says";
    else if (depth[(size_t)at] == -1 || (deepest_pass ? d > depth[(size_t)at] : d < depth[(size_t)at])) {
      // Only a changed depth uses up the budget, not a first visit. For 1000 bytes of code that
      // allows 16 * 1000 + 4096 = 20096 changes, which bounds the time spent on code whose depths
      // keep moving.
      if (depth[(size_t)at] != -1 && --budget < 0) {
        fault = "code deeper on the operand stack than the record says";
        return;
      }
      depth[(size_t)at] = (int32_t)d;
      if (d > *deepest) *deepest = (int32_t)d;
      work.push_back((int32_t)at);
    }
  };
  reach(0, 0);
  while (!work.empty() && !fault) {
    int32_t at = work.back();
    work.pop_back();
    const uint8_t *p = code + at;
    int op = p[0];
    // Read when the entry is taken, not when it was queued, so an instruction queued twice is
    // worked with its latest depth both times.
    int64_t d = depth[(size_t)at];
    // The path ends here and nothing is reached from these. In a function, OP_RETURN must find its
    // value on the stack.
    if (op == OP_END || op == OP_RETURN || op == OP_RETURN_END || op == OP_RETALL || op == OP_CASE_NOMATCH) {
      if (op == OP_RETURN && is_function && d < 1) fault = "a RETURN without its value";
      continue;
    }
    int ilen = KWO_InstructionLength(p);
    // (An element increment pops what it takes, whatever the emitter's
    // table counts for it, which is more: paths through a loop holding one
    // meet at one depth.)
    int effect = op == OP_INC_SUBSCRIPT || op == OP_DEC_SUBSCRIPT ? KWO_OpcodeRunEffect(p) : KWO_OpcodeStackEffect(p);
    // In 64 bits, so that adding a distance from the record cannot overflow before reach()
    // compares it with the length.
    int64_t next = (int64_t)at + ilen;
    int64_t target = (int64_t)at + kwo_code_i32(p, 4);
    // Tested before the effect is applied: an operator at depth 1 with effect -1 would otherwise
    // pass with depth 0 although it reads 2 slots.
    if (d < slots_read(p, effect)) {
      fault = "code that takes more from the operand stack than it put there";
      break;
    }
    switch (op) {
      case OP_JUMP:
        reach(target, d);
        break;
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_PRED:
        // The condition is taken off on both ways.
        reach(target, d - 1);
        reach(next, d - 1);
        break;
      case OP_AND_JUMP:
      case OP_OR_JUMP:
        reach(target, d);
        reach(next, d - 1);
        break;
      case OP_CASE_TEST:
        if (d < 2) fault = "code that takes more from the operand stack than it put there";
        reach(target, d - 1);
        reach(next, d - 2);
        break;
      case OP_FOR_INIT:
      case OP_FOR_INIT_STEP:
      case OP_FOREACH_INIT:
      case OP_FOREACH_INIT_KEY: {
        // The operands each set-up takes: 3 for OP_FOR_INIT, 4 with a step, 2 for OP_FOREACH_INIT
        // and 3 with a key.
        int taken = op == OP_FOR_INIT ? 3 : op == OP_FOR_INIT_STEP ? 4 : op == OP_FOREACH_INIT ? 2 : 3;
        if (d < taken) fault = "code that takes more from the operand stack than it put there";
        reach(next, d - taken);
        // The set-up points at its closing instruction. A loop that runs no turn goes on 8 bytes
        // past it: with the closing one at 200, at 208.
        reach(target + 8, d - taken);
        break;
      }
      case OP_FOR_NEXT:
      case OP_FOR_NEXT_STEP:
      case OP_FOREACH_NEXT:
      case OP_FOREACH_NEXT_KEY:
        // The closing instruction points back at the set-up, but the next turn starts behind it,
        // or the operands would be taken again. A set-up of 8 bytes at 40 leads to 48.
        reach(target + KWO_InstructionLength(code + target), d);
        reach(next, d);
        break;
      case OP_ON_IOERROR:
        // A distance of 0 sets no handler, so only the path straight on remains.
        if (kwo_code_i32(p, 4)) reach(target, 0);
        reach(next, d);
        break;
      case OP_TAG:
      case OP_TAG_SUBSCRIPT: {
        // A tag given as an expression takes its index from below the subscripts.
        int extra = kwo_code_ptr(p, op == OP_TAG ? 8 : KWO_OFF_TAGSUB_PTR) ? 0 : 1;
        if (d < slots_read(p, effect) + extra)
          fault = "code that takes more from the operand stack than it put there";
        reach(next, d + effect - extra);
        break;
      }
      case OP_EXECUTE:  // the statement's result takes the place of the arguments
      case OP_SUBSCRIPT_SYSVAR:  // (the elements' value pushed)
        reach(next, d + KWO_OpcodeRunEffect(p));
        break;
      default:
        reach(next, d + effect);
        break;
    }
  }
  return fault;
}

// The maximum is cleared once and then collected over both passes, so *deepest covers whichever of
// them went further.
const char *check_stack(const uint8_t *code, int32_t len, int32_t limit, bool is_function, int32_t *deepest) {
  *deepest = 0;
  if (const char *f = check_stack_pass(code, len, limit, is_function, false, deepest)) return f;
  return check_stack_pass(code, len, limit, is_function, true, deepest);
}

// ================================================================ reading

struct Fail {
  // A clause without a full stop: read_routine() puts it behind "not restored:" and adds the stop.
  std::string why;
};

// Rebuilds one routine. header() must come first, as it makes the block and the counts the other
// methods check against; then source_record(), then code(). A fault leaves through fail() at any
// point, with the block half built.
struct RoutineReader {
  In &in;
  // Selects the older layouts: to version 6 subscript masks have two bits a subscript, to version
  // 7 several flag bytes are absent, and to version 8 OP_EXECUTE has no operand count.
  int version;
  std::string name;
  // Owned here until read_routine() clears it after the checks; until then its Drop frees the
  // block on every way out.
  PROBLK *r = nullptr;
  int32_t p = 0, v = 0, nlocals = 0;
  std::vector<KWO_COMMON *> blocks;
  std::vector<bool> sym_common;  // by symbol index (1..v)
  std::vector<int32_t> label_at;  // by label number (1..n), -1 undefined
  struct Fixup {
    int32_t at;
    int32_t label;
  };
  // Jump operands to patch when all labels are placed. A negative label marks a constant
  // reference, whose distance is counted 8 bytes further.
  std::vector<Fixup> fixups;

  [[noreturn]] void fail(const char *why) { throw Fail{why}; }

  std::string identifier(bool sysvar = false, bool method = false) {
    std::string s = upper(in.ident());
    if (!is_identifier(s, sysvar, method)) fail("a name that is not an identifier");
    return s;
  }
  KWO_IDENT *ident(const std::string &s) { return KWO_IdentHash(s.c_str(), 0, 0, MSG_LONGJMP, nullptr); }
  // A tag's name; none for a tag given as an expression (v.(i)).
  KWO_IDENT *tag_name() {
    // The null pointer for an empty name is what check_stack_pass() looks for to count the extra
    // operand.
    std::string s = upper(in.ident());
    if (s.empty()) return nullptr;
    if (!is_identifier(s, false, false)) fail("a name that is not an identifier");
    return ident(s);
  }

  // The same reckoning as the writer's, and valid only after header() has sized the data area.
  KWO_SYMBOL *symbol(int32_t index) {
    return reinterpret_cast<KWO_SYMBOL *>(r->data_end - (8 * (int64_t)p + (int64_t)index * KWO_VAR_CELL_SIZE));
  }

  // Byte operands take a whole word in the file. One of 256 is refused, where a plain cast would
  // make it 0.
  uint32_t byte_word() {
    uint32_t w = in.u32();
    if (w > 0xFF) fail("a byte operand out of range");
    return w;
  }

  void header(uint32_t *flags, int32_t *loop_count, int32_t *depth) {
    in.i32();  // the code length is measured anew
    nlocals = in.i32();
    p = in.i32();
    *flags = in.u32();
    *loop_count = in.i32();
    *depth = in.i32();
    // These counts decide how much is allocated, so they are held against the bytes left, at the
    // least size of an entry: 4 for a parameter name, 8 for a block, 16 for a symbol. With p = 2,
    // c = 1 and v = 5, at least 8 + 8 + 80 = 96 bytes must follow.
    int32_t c = in.i32();
    v = in.i32();
    int32_t first = in.i32();
    // Every count is bounded by what the body can still hold.
    if (p < 0 || c < 0 || v < 0 || (uint64_t)p * 4 + (uint64_t)c * 8 + (uint64_t)v * 16 > in.left())
      fail("counts larger than the record");
    // Parameters are counted among the locals and locals among the symbols, hence p <= nlocals <=
    // v. A first symbol is given exactly when there are symbols.
    if (p > 65535 || v > (1 << 24) || nlocals < p || nlocals > v || *loop_count < 0 || *loop_count > 65535 ||
        *depth < 0 || (first != -1 && (first < 1 || first > v)) || (v > 0) != (first != -1))
      fail("a header out of range");
    if (*flags & ~kRoutineFlagsKept) fail("unknown routine flags");
    r = KWO_RoutineDefNew(p, MSG_LONGJMP, nullptr);
    r->name = ident(name);
    r->flags = (*flags & kRoutineFlagsKept) | PROBLK_F_OWNBUF;
    r->nparams = p;
    r->nlocals = nlocals;
    r->last_line_file = -1;
    r->first_line = -1;
    // Reckoned in 64 bits and compared with INT32_MAX below, because the block keeps its sizes in
    // 32 bits.
    int64_t data = 8 * (int64_t)p + (int64_t)v * KWO_VAR_CELL_SIZE;
    // Adds 256 bytes to spare and rounds up to a multiple of 8: 100 bytes of data give 360.
    int64_t size = (data + 256 + 7) & ~(int64_t)7;
    if (size > INT32_MAX || !KWO_ProgramBlockResize(r, r->code_size, (int32_t)size, "restoring a routine", MSG_LONGJMP, nullptr))
      fail("a data area too large");
    // Clears the area before it is filled, so that keyword names skipped below and the COMMON
    // pointers of plain symbols read as null.
    std::memset(r->data_end - size, 0, (size_t)size);
    // Without the spare bytes: the writer works the number of symbols out of this length and
    // expects whole cells.
    r->data_len = (int32_t)data;
    r->kw_names = p > 0 ? (uint32_t)(8 * p) : 0;
    r->first_sym = first == -1 ? 0 : (uint32_t)(8 * p + first * KWO_VAR_CELL_SIZE);
    auto **kw = p > 0 ? reinterpret_cast<KWO_IDENT **>(r->data_end - r->kw_names) : nullptr;
    for (int32_t i = 0; i < p; i++) {
      std::string k = upper(in.ident());
      // The entry stays null: a parameter that has no keyword.
      if (k.empty()) continue;
      if (!is_identifier(k, false, false)) fail("a keyword name that is not an identifier");
      kw[i] = ident(k);
    }
    for (int32_t i = 0; i < c; i++) {
      std::string bn = identifier();
      int32_t count = in.i32();
      if (count < 1 || count > 32767) fail("a COMMON block size out of range");
      KWO_COMMON *b = KWO_CommonGet(ident(bn), count, 1);
      if (!b) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
      blocks.push_back(b);
    }
    // One longer than the number of symbols, so that the file's numbers from 1 up index it
    // directly.
    sym_common.assign((size_t)v + 1, false);
    std::vector<int32_t> next((size_t)v + 1, -1);
    std::vector<std::string> names((size_t)v + 1);
    for (int32_t i = 1; i <= v; i++) {
      names[(size_t)i] = identifier();
      int32_t bn = in.i32();
      int32_t nx = in.i32();
      int32_t cell = in.i32();
      if (bn < 0 || bn > c || (nx != -1 && (nx < 1 || nx > v))) fail("a symbol out of range");
      KWO_SYMBOL *s = symbol(i);
      s->name = ident(names[(size_t)i]);
      s->next = nx == -1 ? 0 : (uint32_t)(8 * p + nx * KWO_VAR_CELL_SIZE);
      next[(size_t)i] = nx;
      if (bn) {
        // Block numbers in the file start at 1; 0 was taken by the test above as no block.
        KWO_COMMON *b = blocks[(size_t)bn - 1];
        // Held against the size of the block as this session has it, since that is what the slot
        // will index.
        if (cell < 0 || cell >= b->count) fail("a COMMON position out of range");
        s->common = b;
        sym_common[(size_t)i] = true;
      } else if (cell < -1 || cell >= nlocals) {
        fail("a cell index past the locals");
      }
      s->slot = cell < 0 ? -1 : cell * KWO_VAR_CELL_SIZE;
    }
    // The chain holds every symbol once, in name order (the compiler's
    // lookups walk it and stop at the first greater name).
    int32_t seen = 0;
    // Names must rise strictly, so a chain that turns back on itself or holds a name twice is
    // refused, and the count stops the walk after v steps in any case.
    for (int32_t i = first, prev = -1; i != -1; prev = i, i = next[(size_t)i]) {
      if (++seen > v || (prev != -1 && names[(size_t)prev] >= names[(size_t)i])) fail("a broken symbol chain");
    }
    // With symbols 1, 2 and 3, a chain from 1 straight to 3 is in order but counts 2, and the
    // routine is refused.
    if (seen != v) fail("a broken symbol chain");
  }

  // Subscript count and mask: 1 to 8 subscripts, codes of the known forms.
  void check_subscripts(int count, int32_t mask) {
    // Each subscript has a code of three bits, the first in the lowest. With 2 subscripts only the
    // low 6 bits may be set: a mask of 0x40 is refused for what lies above them, whatever its two
    // codes are.
    if (count < 1 || count > 8) fail("a subscript count out of range");
    uint32_t m = (uint32_t)mask;
    if (count < 10 && (m >> (3 * count))) fail("a subscript mask out of range");
    for (int i = 0; i < count; i++, m >>= 3)
      if ((m & 7) > KWO_SUB_RANGE_ALL_STRIDE) fail("a subscript mask out of range");
  }
  int32_t read_mask(int count) {
    int32_t mask = in.i32();
    // Spreads the old codes out to three bits each. With 2 subscripts, a mask of 9 holds the codes
    // 1 and 2 and becomes 1 + 2 * 8 = 17.
    if (version <= 6) {
      // Two bits a subscript in the oldest files.
      uint32_t m = (uint32_t)mask, w = 0;
      for (int i = 0; i < count && i < 16; i++) w |= ((m >> (2 * i)) & 3u) << (3 * i);
      mask = (int32_t)w;
    }
    check_subscripts(count, mask);
    return mask;
  }

  void sysvar_operand(uint8_t *ins, int flag_off) {
    std::string nm = identifier(true);
    if (nm[0] != '!') fail("a system variable name without '!'");
    KWO_IDENT *id = ident(nm);
    // The variable is looked up in this session. If it is not there, the identifier is stored and
    // the flag byte set to 1, the state sysvar_name() knows as pending.
    KWO_SYSVAR *sv = KWO_SysvarLookup(id);
    ins[flag_off] = sv ? 0 : 1;
    kwo_code_set_ptr(ins, 8, sv ? static_cast<void *>(sv) : static_cast<void *>(id));
  }

  void constant(uint8_t *ins) {
    uint32_t type = byte_word(), flags = byte_word();
    if (flags & ~(uint32_t)(VAR_CONSTANT | VAR_BOOLEAN)) fail("constant flags out of range");
    ins[8] = (uint8_t)type;
    // The constant mark is set whether or not the file has it.
    ins[9] = (uint8_t)(flags | VAR_CONSTANT);
    uint8_t *v = ins + KWO_OFF_CONST_VALUE;
    switch (type) {
      case TYP_BYTE: v[0] = (uint8_t)in.u32(); break;
      case TYP_INT: { int16_t x = (int16_t)in.i32(); std::memcpy(v, &x, 2); break; }
      case TYP_UINT: { uint16_t x = (uint16_t)in.u32(); std::memcpy(v, &x, 2); break; }
      case TYP_LONG:
      case TYP_ULONG:
      case TYP_FLOAT:
        in.words(v, 1, 4);
        break;
      case TYP_DOUBLE:
      case TYP_LONG64:
      case TYP_ULONG64:
        in.words(v, 1, 8);
        break;
      case TYP_COMPLEX: in.words(v, 2, 4); break;
      case TYP_DCOMPLEX: in.words(v, 2, 8); break;
      case TYP_STRING: {
        std::string s = in.str();
        if (s.size() > kMaxStringConst) s.resize(kMaxStringConst);
        KWO_STRING str{};
        if (!s.empty()) {
          // The instruction keeps a pointer to the text, so it must be the interned copy; the
          // local string is gone when this method returns. An empty string keeps the cleared
          // descriptor.
          KWO_STRING *perm = KWO_StrConstIntern(s.data(), (KWO_MEMINT)s.size(), 0, MSG_LONGJMP, nullptr);
          // field by field: the interned descriptor's padding was never written
          if (perm) {
            str.slen = perm->slen;
            str.stype = perm->stype;
            str.s = perm->s;
          }
        }
        std::memcpy(v, &str, sizeof str);
        break;
      }
      default:
        fail("IN_PCONST");
    }
    // The boolean mark is accepted on byte constants only.
    if ((flags & VAR_BOOLEAN) && type != TYP_BYTE) fail("constant flags out of range");
  }

  // OP_CALL: header, callee and keyword tail.
  std::vector<uint8_t> call() {
    // The length of the tail must be even, and since each of its bytes takes a word in the file,
    // four times the length must still be there.
    int32_t tail = (int16_t)in.i32();
    uint32_t flags = in.u32();
    uint32_t argc = in.u32();
    std::string nm = upper(in.ident());
    if (flags > 0x7F || argc > 65534 || tail < 0 || (tail & 1) || (uint64_t)tail * 4 > in.left())
      fail("a call out of range");
    std::vector<uint8_t> ins((size_t)KWO_LEN_CALL_HEADER + (size_t)tail, 0);
    ins[0] = OP_CALL;
    for (int32_t i = 0; i < tail; i++) ins[(size_t)KWO_LEN_CALL_HEADER + (size_t)i] = (uint8_t)byte_word();
    // Checked while still a loose copy, before the instruction is emitted. Without a tail there is
    // nothing to check.
    if (tail) check_tail(ins.data() + KWO_LEN_CALL_HEADER, tail, (int)argc);
    bool is_fn = flags & KWO_CALL_FUNCTION;
    void *target = nullptr;
    if (flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT)) {
      // A method call's first argument is its receiver.
      if ((flags & KWO_CALL_METHOD) && !(flags & KWO_CALL_INDIRECT) && argc < 1) fail("a method call without its object");
      // Only an indirect call may lack a name; its target then stays null.
      if (!nm.empty()) {
        if (!is_identifier(nm, false, true)) fail("a callee name that is not an identifier");
        target = ident(nm);
      } else if (!(flags & KWO_CALL_INDIRECT)) {
        fail("a method call without a name");
      }
      if ((flags & KWO_CALL_RESOLVED) && !(flags & KWO_CALL_INDIRECT) && nm.find("::") == std::string::npos)
        flags &= ~(uint32_t)KWO_CALL_RESOLVED;
      // The target is an identifier in this branch, so the mark of a system definition must not
      // stay on.
      flags &= ~(uint32_t)KWO_CALL_SYSTEM;
    } else {
      if (!is_identifier(nm, false, true)) fail("a callee name that is not an identifier");
      KWO_IDENT *id = ident(nm);
      // The file's own SYSTEM and RESOLVED bits do not count here: what this session has under the
      // name decides both, so a call can turn from a compiled routine into a system one or back.
      if (KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(is_fn ? 1 : 0, id)) {
        flags |= KWO_CALL_SYSTEM | KWO_CALL_RESOLVED;
        target = sys;
      } else {
        // A compiled routine, found or made empty for a later compilation.
        flags = (flags & ~(uint32_t)KWO_CALL_SYSTEM) | KWO_CALL_RESOLVED;
        target = KWO_RoutineFindOrCreate(id, is_fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures);
      }
    }
    kwo_code_set_u32(ins.data(), KWO_OFF_CALL_FLAGS, flags);
    kwo_code_set_u16(ins.data(), KWO_OFF_CALL_ARGC, (uint16_t)argc);
    kwo_code_set_i16(ins.data(), KWO_OFF_CALL_TAIL, (int16_t)tail);
    kwo_code_set_ptr(ins.data(), KWO_OFF_CALL_RTN, target);
    return ins;
  }

  // A keyword tail: the argument order (a permutation of 0..argc-1), then one
  // name per argument (empty for a positional one), each ended by a zero byte,
  // then at most one padding zero.
  void check_tail(const uint8_t *t, int32_t tail, int argc) {
    // Positions take one byte each below 256 arguments and two from there on. With 2 arguments the
    // tail 1, 0, 0, 'X', 0, 0 gives the order 1 then 0, an empty first name, the second name X
    // with its end, and one byte of padding.
    int w = argc < 256 ? 1 : 2;
    if ((int64_t)argc * w > tail) fail("a keyword tail shorter than its arguments");
    std::vector<bool> seen((size_t)argc, false);
    for (int i = 0; i < argc; i++) {
      int k = w == 1 ? t[i] : kwo_code_u16(t, 2 * i);
      // In range and not seen before, argc times over, makes the list a permutation without a
      // second pass.
      if (k >= argc || seen[(size_t)k]) fail("a keyword tail that is not a permutation");
      seen[(size_t)k] = true;
    }
    int32_t at = argc * w;
    for (int i = 0; i < argc; i++) {
      int32_t start = at;
      while (at < tail && t[at]) at++;
      if (at >= tail) fail("a keyword name without its end");
      std::string k(reinterpret_cast<const char *>(t + start), (size_t)(at - start));
      // Keyword names, or the digits the compiler marks some positions with.
      for (char c : k)
        if (!std::isalnum((unsigned char)c) && c != '_' && c != '$') fail("a keyword name that is not an identifier");
      at++;
    }
    // One byte may be left because the length of a tail is even; it must be zero.
    if (tail - at > 1 || (at < tail && t[at])) fail("a keyword tail longer than its names");
  }

  std::vector<uint8_t> struct_literal() {
    int32_t k = in.i32();
    uint32_t named = byte_word();
    int32_t nv = (uint16_t)in.i32();
    std::string nm = upper(in.ident());
    // Each entry is a name of at least 4 bytes in the file, which bounds the allocation below.
    if (k < 0 || k > 65535 || named > 1 || (uint64_t)k * 4 > in.left()) fail("a structure literal out of range");
    if (!nm.empty() && !is_identifier(nm, false, false)) fail("a structure name that is not an identifier");
    std::vector<uint8_t> ins((size_t)KWO_LEN_STRUCT_HEADER + 8 * (size_t)k, 0);
    ins[0] = OP_STRUCT_LITERAL;
    ins[1] = (uint8_t)named;
    kwo_code_set_u16(ins.data(), KWO_OFF_SL_NENTRIES, (uint16_t)k);
    kwo_code_set_u16(ins.data(), KWO_OFF_SL_NVALUES, (uint16_t)nv);
    kwo_code_set_ptr(ins.data(), KWO_OFF_SL_NAME, nm.empty() ? nullptr : ident(nm));
    int values = 0;
    for (int32_t i = 0; i < k; i++) {
      std::string e = upper(in.ident());
      void *entry;
      // The mark is taken only in a named literal and not as its first entry, the place of the
      // class name.
      if (e == "." && named && i > 0) {
        entry = KWO_STRUCT_LITERAL_INHERITS;
      } else {
        if (!is_identifier(e, false, false)) fail("a tag name that is not an identifier");
        entry = ident(e);
        // Counts the entries that take a value from the stack. A named literal with the entries P,
        // X, "." and Y has 2: P is the name and "." has none, so the record must say 2 as well.
        if (!(named && i == 0)) values++;
      }
      kwo_code_set_ptr(ins.data(), KWO_OFF_SL_ENTRIES + 8 * i, entry);
    }
    // The literal's evaluation pairs the values with the tag entries.
    if (named ? (k < 1 || values != nv) : (k ? k != nv : (nm.empty() && nv != 0)))
      fail("a structure literal whose tags and values disagree");
    if (named) {
      std::string cname = identifier();
      int32_t ns = in.i32();
      if (ns < 0 || (uint64_t)ns * 4 > in.left()) fail("a class description out of range");
      std::vector<KWO_IDENT *> supers;
      for (int32_t i = 0; i < ns; i++) supers.push_back(ident(identifier()));
      KWO_IDENT *cid = ident(cname);
      for (KWO_IDENT *s : supers)
        if (s == cid) fail("a class that is its own superclass");
      // Enters the superclasses the writer recorded for the class.
      KWO_ObjInsertDef(cid, (int)supers.size(), supers.empty() ? nullptr : supers.data(), 1, MSG_LONGJMP);
    }
    return ins;
  }

  // The routine's one line-file record names the save file it came from
  // (its source for ROUTINE_INFO and the tracebacks).
  void source_record(const std::string &file) {
    // Must run before code(), so that the record stands at the front of the code and in front of
    // the first label.
    char buf[KWO_PATH_BUFSIZE];
    std::snprintf(buf, sizeof buf, "%s", file.c_str());
    KWO_FilePathExpand(buf, MSG_RET);
    char real[PATH_MAX];
    // When the path cannot be resolved, the expanded form is used as it is.
    std::string path = realpath(buf, real) ? real : buf;
    KWO_STRING *s = KWO_StrConstIntern(path.c_str(), (KWO_MEMINT)path.size(), 0, MSG_LONGJMP, nullptr);
    uint8_t ins[KWO_LEN_LINE_FILE] = {OP_LINE_FILE};
    kwo_code_set_ptr(ins, 8, s);
    uint32_t at = KWO_CodeEmit(ins, KWO_LEN_LINE_FILE, KWO_LEN_LINE_FILE, r);
    // The record holds its own offset, which is known only after it has been emitted.
    kwo_code_set_i32(r->code + at, 4, (int32_t)at);
    r->first_line = r->last_line_file = (int32_t)at;
    r->flags |= PROBLK_F_RESTORED;
  }

  // Labels run from 1 to n, and label_at has n + 1 places. 0 is let through only for
  // OP_ON_IOERROR, where it means no handler.
  int32_t label_operand(bool zero_ok) {
    int32_t l = in.i32();
    if (zero_ok && l == 0) return 0;
    if (l < 1 || l >= (int32_t)label_at.size()) fail("an undefined label");
    return l;
  }

  // Reads the instructions and emits them; returns the loop set-ups met.
  int32_t code() {
    // Each label has a marker of one word, so there cannot be more labels than words left.
    int32_t n = in.i32();
    if (n < 0 || (uint64_t)n * 4 > in.left()) fail("a label count out of range");
    label_at.assign((size_t)n + 1, -1);
    int32_t next_label = 1;
    int32_t loops = 0;
    for (;;) {
      std::vector<int32_t> here;
      uint32_t op;
      // Each 0 places the next label, and several may stand before one instruction. They are kept
      // in a list because the offset is known only after emission.
      while ((op = in.u32()) == 0) {
        if (next_label > n) fail("more labels than the record counts");
        here.push_back(next_label++);
      }
      // The padding, breakpoint and line-file forms are ones the writer leaves out. The limit on
      // the number also guards the opcode table, which the default case indexes.
      if (op >= KWO_NUM_OPCODES || (op >= OP_NOP1 && op <= OP_NOP7) || op == OP_NOP || op == OP_LINE_FILE ||
          op == OP_LINE_BREAK || op == OP_LINE_FILE_BREAK)
        fail("an unknown opcode");
      std::vector<uint8_t> ins;
      int32_t label = -1;
      bool const_ref = false;
      switch (op) {
        case OP_END:
          ins.assign(1, OP_END);
          break;
        case OP_LINE:
          ins.assign(4, 0);
          kwo_code_set_u16(ins.data(), 2, (uint16_t)in.i32());
          break;
        case OP_PUSH_LOCAL:
        case OP_PUSH_LOCAL_ALT:
        case OP_PUSH_LOCAL_SHORT:
        case OP_PUSH_LOCAL_ALT_SHORT: {
          int32_t cell = in.i32();
          if (cell < 0 || cell >= nlocals) fail("a cell index past the locals");
          int32_t slot = cell * KWO_VAR_CELL_SIZE;
          bool is_short = op == OP_PUSH_LOCAL_SHORT || op == OP_PUSH_LOCAL_ALT_SHORT;
          // The short form has 16 bits for the byte offset; a larger one would be cut to another
          // variable's cell.
          if (is_short && slot > 0xFFFF) fail("a cell index past the short form");
          ins.assign(is_short ? 4 : 8, 0);
          if (is_short) kwo_code_set_u16(ins.data(), 2, (uint16_t)slot);
          else kwo_code_set_i32(ins.data(), 4, slot);
          break;
        }
        case OP_PUSH_COMMON:
        case OP_PUSH_COMMON_SHORT: {
          int32_t idx = in.i32();
          // The symbol must also belong to a block, because the instruction goes through its
          // COMMON pointer.
          if (idx < 1 || idx > v || !sym_common[(size_t)idx]) fail("a COMMON symbol index out of range");
          int64_t d = 8 * (int64_t)p + (int64_t)idx * KWO_VAR_CELL_SIZE;
          bool is_short = op == OP_PUSH_COMMON_SHORT;
          if (is_short && d > 0xFFFF) fail("a COMMON symbol index past the short form");
          ins.assign(is_short ? 4 : 8, 0);
          if (is_short) kwo_code_set_u16(ins.data(), 2, (uint16_t)d);
          else kwo_code_set_i32(ins.data(), 4, (int32_t)d);
          break;
        }
        case OP_PUSH_PARAM:
        case OP_STOP: {
          uint32_t x = in.u32();
          // The limit to the routine's parameters holds for OP_PUSH_PARAM alone; OP_STOP takes any
          // 16-bit value.
          if (x > 0xFFFF || (op == OP_PUSH_PARAM && (int32_t)x >= p)) fail("a parameter index out of range");
          ins.assign(4, 0);
          kwo_code_set_u16(ins.data(), 2, (uint16_t)x);
          break;
        }
        case OP_PUSH_CONST:
          ins.assign(KWO_LEN_CONST, 0);
          constant(ins.data());
          break;
        case OP_ROTATE:
        case OP_INCDEC_COPY:
        case OP_DUP:
        case OP_ARRAY_CONCAT:
        case OP_ARRAY_RANGE: {
          // Up to version 7 these two opcodes had no such byte in the file: OP_INCDEC_COPY gets 1
          // and OP_ROTATE 0. Reading a word here would put the rest of the record out of step.
          uint32_t b1 = (version <= 7 && (op == OP_ROTATE || op == OP_INCDEC_COPY)) ? (op == OP_INCDEC_COPY) : byte_word();
          uint32_t x = in.u32();
          if (x > 0xFFFF) fail("an operand out of range");
          if ((op == OP_ARRAY_CONCAT || op == OP_ARRAY_RANGE) && (x < 1 || b1 > 7)) fail("an operand out of range");
          ins.assign(4, 0);
          ins[1] = (uint8_t)b1;
          kwo_code_set_u16(ins.data(), 2, (uint16_t)x);
          break;
        }
        case OP_EXECUTE: {
          // Up to version 8 the file gives no count, and 2 is meant.
          uint32_t x = version <= 8 ? 2 : in.u32();
          if (x < 2 || x > 3) fail("an operand out of range");
          ins.assign(4, 0);
          kwo_code_set_u16(ins.data(), 2, (uint16_t)x);
          break;
        }
        case OP_PUSH_CONST_REF:
          ins.assign(8, 0);
          label = label_operand(false);
          const_ref = true;
          break;
        case OP_CALL:
          ins = call();
          break;
        case OP_TAGREF_FETCH:
        case OP_TAGREF_STORE:
        case OP_TAGREF_INC:
        case OP_TAGREF_DEC:
          ins.assign(2, 0);
          ins[1] = (uint8_t)(version <= 7 ? 1 : byte_word());
          if (ins[1] > 1) fail("an operand out of range");
          break;
        case OP_TAG:
          ins.assign(KWO_LEN_TAG, 0);
          kwo_code_set_ptr(ins.data(), 8, tag_name());
          break;
        case OP_TAG_SUBSCRIPT: {
          ins.assign(KWO_LEN_TAG_SUBSCRIPT, 0);
          ins[1] = (uint8_t)byte_word();
          kwo_code_set_i32(ins.data(), 4, read_mask(ins[1]));
          kwo_code_set_ptr(ins.data(), 16, tag_name());
          break;
        }
        case OP_STRUCT_LITERAL:
          ins = struct_literal();
          break;
        default:
          // The length comes from the opcode table; a length of 0 marks a number not in use and is
          // refused on the next line.
          ins.assign((size_t)KWO_OpcodeInfo[op].length, 0);
          if (ins.empty()) fail("an unknown opcode");
          if (is_simple_sysvar((int)op)) {
            sysvar_operand(ins.data(), 1);
          } else if (is_subscript_sysvar((int)op)) {
            ins[1] = (uint8_t)(version <= 7 ? 1 : byte_word());
            ins[3] = (uint8_t)byte_word();
            kwo_code_set_i32(ins.data(), 4, read_mask(ins[3]));
            sysvar_operand(ins.data(), 2);
          } else if (is_subscript((int)op)) {
            ins[1] = (uint8_t)(version <= 7 ? 1 : byte_word());
            ins[2] = (uint8_t)byte_word();
            kwo_code_set_i32(ins.data(), 4, read_mask(ins[2]));
          } else if (is_binop((int)op)) {
            ins[1] = (uint8_t)(version <= 7 ? 0 : byte_word());
          } else if (is_jump((int)op) || is_loop_setup((int)op)) {
            label = label_operand(op == OP_ON_IOERROR);
            // No handler: the operand stays at the 0 it was cleared to, and nothing is patched.
            if (label == 0) label = -1;
          }
          if ((is_subscript((int)op) || is_subscript_sysvar((int)op) || is_binop((int)op)) && ins[1] > 1)
            fail("an operand out of range");
          break;
      }
      ins[0] = (uint8_t)op;
      // Emitting also adds up the operand depth in KWO_CompileState, which read_routine() uses as
      // its limit.
      uint32_t at = KWO_CodeEmit(ins.data(), (int)ins.size(), (int)ins.size(), r);
      // Placed at the offset the emitter answers, not one reckoned from the lengths read so far.
      for (int32_t l : here) label_at[(size_t)l] = (int32_t)at;
      if (label != -1) fixups.push_back(Fixup{(int32_t)at, const_ref ? -label : label});
      if (is_loop_setup((int)op)) {
        KWO_CodeLoopSetupLink(r, at, 0);
        loops++;
      }
      if (op == OP_END) break;
    }
    // Too many markers were refused while reading, so this finds too few: 3 labels announced and 2
    // met leave next_label at 3, not 4. After it no entry in label_at is -1, which the patching
    // below needs.
    if (next_label != n + 1) fail("an undefined label");
    // Jumps are patched once every label is placed; loop set-ups and their
    // closing instructions must point at each other, and a constant
    // reference at a constant.
    for (const Fixup &f : fixups) {
      bool cref = f.label < 0;
      int32_t target = label_at[(size_t)(cref ? -f.label : f.label)];
      uint8_t *ins = r->code + f.at;
      uint8_t *dest = r->code + target;
      int op = ins[0];
      if (cref && dest[0] != OP_PUSH_CONST) fail("a constant reference to another instruction");
      if (loop_partner(op) && dest[0] != loop_partner(op)) fail("a loop whose ends do not match");
      // A jump at 40 to a label at 100 gets 60, a constant reference 68, so that it leads to the
      // type byte.
      kwo_code_set_i32(ins, 4, target - f.at + (cref ? 8 : 0));
    }
    // A second pass, because it follows distances the first one has just patched. A set-up at 40
    // holding 160 needs a closing instruction at 200 holding -160. Had that one pointed at another
    // set-up of the same kind, the opcode test above would have passed.
    for (const Fixup &f : fixups) {
      const uint8_t *ins = r->code + f.at;
      if (loop_partner(ins[0])) {
        const uint8_t *dest = r->code + f.at + kwo_code_i32(ins, 4);
        if (dest + kwo_code_i32(dest, 4) != ins) fail("a loop whose ends do not match");
      }
    }
    return loops;
  }
};

// The compiler's state is the emitter's: kept aside while a routine is rebuilt.
struct CompileStateAside {
  // Copied before the constructor's body overwrites the state, and put back by the destructor,
  // also when a Fail leaves the scope.
  KWO_COMPILE_STATE saved = KWO_CompileState;
  explicit CompileStateAside(PROBLK *r) {
    KWO_COMPILE_STATE &cs = KWO_CompileState;
    cs.routine = r;
    cs.stmt_pending = 0;
    // Turns on the measuring of the depth. Its result, depth_max, must be read while this object
    // lives, since the destructor brings the old values back.
    cs.depth_on = 1;
    cs.depth = 0;
    cs.depth_max = 0;
    cs.exec_buffer = 0;
  }
  ~CompileStateAside() { KWO_CompileState = saved; }
};

}  // namespace

// Both halves hash the same three texts, in a different order and from a different start. Swapping
// two arguments gives another key, and a body transformed under one key does not come back under
// the other.
RoutineKey routine_key(const std::string &date, const std::string &user, const std::string &host) {
  RoutineKey k;
  k.a = fnv(fnv(fnv(2166136261u, date), user), host);
  k.b = fnv(fnv(fnv(0x5EEDC0DEu, host), date), user);
  return k;
}

// Changes the bytes in place. A cleared stream is set up for each call, so the transform starts
// from the same state for each body and depends on the key alone.
void routine_transform(const RoutineKey &k, uint8_t *p, size_t n) {
  auto s = std::make_unique<KWO_SFILE>();
  std::memset(s.get(), 0, sizeof(KWO_SFILE));
  KWO_SFileSetTransform(s.get(), 1, k.a, k.b);
  KWO_SFileTransformBytes(s.get(), p, (KWO_MEMINT)n);
}

void routine_body(const uint8_t *p, uint64_t n, int version, const RoutineKey &k, std::vector<uint8_t> *out) {
  out->assign(p, p + n);
  // Bodies of version 6 and below are stored plain; transforming them would garble them.
  if (version >= 7) routine_transform(k, out->data(), out->size());
}

// Writes the routine untransformed, header first because the reader needs its counts to check the
// code.
void write_routine(Out &o, PROBLK *r) {
  RoutineWriter w{r, o};
  w.header();
  w.code();
}

// Answers 1 when the routine was stored and 0 when it was skipped. Damage is no return value: it
// ends in a message sent with MSG_LONGJMP, or in Bad when even the name cannot be used.
int read_routine(In &in, int version, const std::string &file, bool skip_existing, int verbose) {
  std::string name = upper(in.ident());
  if (!is_identifier(name, false, true)) throw Bad{KWO_M_SR_BADMAGIC};
  // The versions are checked after the name has been read, so that the message can give it.
  if (version < 6) KWO_Message(KWO_M_SR_PRO_BADVER_NAME, MSG_LONGJMP, name.c_str());
  if (version > kFormatVersion) KWO_Message(KWO_M_SR_PRO_BADVER_BACKTOTHEFUTURE, MSG_LONGJMP, name.c_str());
  KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  // A routine with an active frame is not replaced, since that frame is still running its code.
  if (KWO_FrameRoutineIsActive(id)) KWO_Message(KWO_M_SR_PRO_ACTIVE, MSG_LONGJMP, name.c_str());
  RoutineReader rd{in, version, name};
  uint32_t flags = 0;
  int32_t loop_count = 0, depth = 0;
  struct Drop {
    PROBLK *&r;
    ~Drop() {
      if (r) KWO_ProgramBlockFree(r);
    }
  } drop{rd.r};
  // Faults are gathered as text and reported below the try block, when the compiler's state has
  // already been put back.
  std::string why;
  try {
    rd.header(&flags, &loop_count, &depth);
    // Needs the block made by header(), and must be in place before source_record() emits the
    // first instruction.
    CompileStateAside aside(rd.r);
    rd.source_record(file);
    int32_t loops = rd.code();
    if (loops != loop_count) rd.fail("a loop count that disagrees with the code");
    // The record may give more than the code needs, but not less.
    if (recorded_depth(rd.r->code, rd.r->code_len) > depth) rd.fail("code deeper on the operand stack than the record says");
    // The deepest path may not go past what the emitter measured.
    int32_t deepest = 0;
    // With a measured depth of 5, paths may go to 5 + kStackSlack = 13.
    if (const char *fault = check_stack(rd.r->code, rd.r->code_len, KWO_CompileState.depth_max + kStackSlack,
                                        (flags & PROBLK_F_FUNCTION) != 0, &deepest))
      rd.fail(fault);
    // The larger of the two, because a path may go past the emitter's count by the slack allowed
    // above.
    rd.r->stack_need = std::max(KWO_CompileState.depth_max, deepest);
  } catch (Fail &f) {
    why = f.why;
  } catch (Bad &) {
    why = "a record shorter than its contents";
  }
  if (!why.empty())
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                ("Damaged compiled routine " + name + " in save file " + file + " not restored: " + why + ".").c_str());
  bool is_fn = flags & PROBLK_F_FUNCTION;
  // A system routine of this name wins when existing ones are to be kept. The return leaves the
  // block to Drop.
  if (skip_existing && KWO_SysRtnLookup(is_fn ? 1 : 0, id)) {
    if (verbose) KWO_Message(KWO_M_SR_SKIPPED, MSG_INFO, kind_of(flags), name.c_str());
    return 0;
  }
  PROBLK *r = rd.r;
  // Must be cleared before the block is handed to KWO_ProgramBlockSave(), or Drop would free a
  // routine that has just been stored.
  rd.r = nullptr;
  r->pos = r->code;
  // 0 means it was not stored, which is reported like a skipped routine and not as damage.
  if (!KWO_ProgramBlockSave(r, skip_existing ? 1 : 0)) {
    if (verbose) KWO_Message(KWO_M_SR_SKIPPED, MSG_INFO, kind_of(flags), name.c_str());
    return 0;
  }
  if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, kind_of(flags), name.c_str());
  return 1;
}

}  // namespace kwo_save
