// Code emission: appends instructions to the routine being compiled, tracks
// the operand-stack depth, chains forward jumps, places statement boundaries
// and blanks code of a reference that is re-read as a different construct.
#include <cstring>

#include "compiler/parser_int.h"
#include "compiler/opcodes.h"

KWO_COMPILE_STATE KWO_CompileState;

extern "C" uint32_t KWO_CodeEmit(const void *bytes, int length, int ncopy, PROBLK *r) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  if (cs.stmt_pending) KWO_CodeStatementBoundary();
  if (r->capacity) {
    if ((int64_t)r->code_len + length > r->capacity) {
      KWO_Message(KWO_M_CODSECFUL, MSG_LONGJMP);
      return 0;
    }
  } else {
    while ((int64_t)r->code_len + length > r->code_size || !r->code) {
      // code and data share one buffer: the data area keeps its size
      int64_t want = 2 * (int64_t)r->code_size;
      int64_t alt = ((2 * (int64_t)length) + 7) & ~(int64_t)7;
      if (alt > want) want = alt;
      if (want < 64) want = 64;
      if (want > INT32_MAX ||
          !KWO_ProgramBlockResize(r, (int32_t)want, r->data_size, "to increase routine size", MSG_RET, nullptr)) {
        KWO_Message(KWO_M_CODSECFUL, MSG_LONGJMP);
        return 0;
      }
    }
  }
  uint32_t at = (uint32_t)r->code_len;
  uint8_t *p = r->code + at;
  if (ncopy > 0) memcpy(p, bytes, (size_t)ncopy);
  if (ncopy < length) memset(p + (ncopy > 0 ? ncopy : 0), 0, (size_t)(length - (ncopy > 0 ? ncopy : 0)));
  r->code_len += length;
  if (cs.depth_on) {
    // (What the instruction does to the stack when it runs: the depth the
    // routine reserves.)
    cs.depth += KWO_OpcodeRunEffect(p);
    if (cs.depth > cs.depth_max) cs.depth_max = cs.depth;
  }
  return at;
}

extern "C" uint32_t KWO_CodeEmitJump(uint32_t *chain_head) {
  uint8_t ins[8] = {OP_JUMP, 0, 0, 0, 0, 0, 0, 0};
  kwo_code_set_u32(ins, 4, *chain_head);
  uint32_t at = kwo_emit(ins, 8);
  *chain_head = at;
  return at;
}

extern "C" void KWO_CodeJumpChainPatch(uint32_t head, uint32_t target) {
  PROBLK *r = KWO_CompileState.routine;
  while (head) {
    uint8_t *p = r->code + head;
    uint32_t next = kwo_code_u32(p, 4);
    kwo_code_set_i32(p, 4, (int32_t)(target - head));
    head = next;
  }
}

// Each FOREACH of a unit keeps its temporary collection in a hidden variable
// of its own slot, so that no other loop of the frame takes it over however
// the loop was left (BREAK, GOTO, RETURN or an error). Statements compiled at
// the prompt or by EXECUTE number theirs in bands above the routine's.
extern "C" void KWO_CodeLoopSetupLink(PROBLK *r, uint32_t at, int band) {
  uint8_t *p = r->code + at;
  kwo_code_set_i32(p, KWO_OFF_LOOP_PREV, r->loop_chain);
  if (p[0] == OP_FOREACH_INIT || p[0] == OP_FOREACH_INIT_KEY)
    kwo_code_set_u32(p, KWO_OFF_FOREACH_SLOT, (uint32_t)band * 65536u + r->loop_count + 1);
  r->loop_chain = (int32_t)at;
  r->loop_count++;
}

extern "C" void KWO_CodeStatementBoundary(void) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  PROBLK *r = cs.routine;
  cs.stmt_pending = 0;
  if (!r) return;
  if (r->code_len == 0) {
    cs.last_boundary = 1;
    if (!cs.exec_buffer) r->last_line_file = -1;
    if (r->name == kwo_main_ident()) {
      uint8_t ins[4] = {OP_LINE, 0, 0, 0};
      kwo_emit(ins, 4);
    }
  }
  if ((uint32_t)r->code_len == cs.last_boundary) return;
  if (cs.exec_buffer) {
    uint8_t ins[4] = {OP_LINE, 0, 0, 0};
    kwo_emit(ins, 4);
  } else {
    int line = 0, obsolete = 0;
    KWO_STRING *file = nullptr;
    if (!kwo_input_position(&line, &file, &obsolete)) {
      line = kwo_command_count();
      file = kwo_command_input_name();
    }
    bool same = false;
    if (r->last_line_file >= 0 && (uint32_t)r->last_line_file + 16 <= (uint32_t)r->code_len) {
      uint8_t *lf = r->code + r->last_line_file;
      same = kwo_code_ptr(lf, 8) == (void *)file;
    }
    if (same) {
      uint8_t ins[4] = {OP_LINE, 0, 0, 0};
      kwo_code_set_u16(ins, 2, (uint16_t)line);
      kwo_emit(ins, 4);
    } else {
      uint8_t ins[16] = {OP_LINE_FILE};
      kwo_code_set_u16(ins, 2, (uint16_t)line);
      kwo_code_set_ptr(ins, 8, file);
      uint32_t at = kwo_emit(ins, 16);
      if (r->last_line_file >= 0) {
        // take over the previous record's link; the previous one points here
        uint8_t *prev = r->code + r->last_line_file;
        kwo_code_set_i32(r->code + at, 4, kwo_code_i32(prev, 4));
        kwo_code_set_i32(prev, 4, (int32_t)at);
      } else {
        kwo_code_set_i32(r->code + at, 4, (int32_t)at);
        r->first_line = (int32_t)at;
      }
      r->last_line_file = (int32_t)at;
    }
  }
  cs.last_boundary = (uint32_t)r->code_len;
}

// Overwrites [start, start+len) with no-operation instructions.
void kwo_code_fill_nops(uint8_t *p, uint32_t len) {
  while (len >= 8) {
    uint32_t n = len > 255 ? 255 : len;
    p[0] = OP_NOP;
    p[1] = (uint8_t)n;
    if (n > 2) memset(p + 2, 0, n - 2);
    p += n;
    len -= n;
  }
  if (len > 0) {
    p[0] = (uint8_t)(OP_NOP1 + len - 1);
    if (len > 1) memset(p + 1, 0, len - 1);
  }
}

extern "C" void KWO_CodeCancel(KWO_REFVAL *ref) {
  PROBLK *r = KWO_CompileState.routine;
  if (!ref->cancel_start) return;
  uint32_t start = ref->cancel_start, end = ref->cancel_end;
  if (end == (uint32_t)r->code_len) {
    r->code_len = (int32_t)start;
  } else {
    // a no-operation instruction directly after the stretch goes with it
    uint8_t *p = r->code + end;
    if (end < (uint32_t)r->code_len) {
      if (*p >= OP_NOP1 && *p <= OP_NOP7)
        end += (uint32_t)(*p - OP_NOP1 + 1);
      else if (*p == OP_NOP)
        end += p[1];
    }
    kwo_code_fill_nops(r->code + start, end - start);
  }
  ref->name = ref->c_name;
  ref->chain = ref->c_chain;
  // The saved reference's own subscripts come back with it: (a[i]) = v stores
  // into a[i]. Subscripts added outside the parentheses stay.
  if (!ref->nsub && ref->c_nsub) {
    ref->nsub = ref->c_nsub;
    ref->mask = ref->c_mask;
  }
  ref->sysv = ref->name && ref->name->name[0] == '!';
  ref->cancel_start = ref->cancel_end = 0;
}

// ---- helpers shared by the compiler's files ----------------------------------------

uint32_t kwo_emit(const void *bytes, int length) {
  return KWO_CodeEmit(bytes, length, length, KWO_CompileState.routine);
}

uint32_t kwo_code_len() { return KWO_CompileState.routine ? (uint32_t)KWO_CompileState.routine->code_len : 0; }

uint8_t *kwo_code_at(uint32_t off) { return KWO_CompileState.routine->code + off; }

KWO_IDENT *kwo_ident(const char *text) { return KWO_IdentHash(text, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr); }

KWO_IDENT *kwo_main_ident() {
  static KWO_IDENT *id = nullptr;
  if (!id) id = KWO_IdentHash("$MAIN$", 0, 0, MSG_LONGJMP, nullptr);
  return id;
}

int kwo_input_position(int *line, KWO_STRING **file, int *obsolete) {
  return KWO_InputStackTop(line, file, obsolete);
}

int kwo_command_count() { return KWO_ExecCommandCount(); }

KWO_STRING *kwo_command_input_name() {
  static KWO_STRING *s = nullptr;
  if (!s) s = KWO_StrConstIntern("<Command Input Line>", 0, 0, MSG_LONGJMP, nullptr);
  return s;
}

uint32_t kwo_routine_flags() { return KWO_CompileState.routine ? KWO_CompileState.routine->flags : 0; }
