// Internal interface between the compiler's files: scanner, parser, emitter
// and grammar actions.
#pragma once
#include <cstdint>

#include "kwo/compiler.h"
#include "kwo.h"

// Appends a complete instruction to the routine being compiled.
uint32_t kwo_emit(const void *bytes, int length);
// Current code length of the routine being compiled.
uint32_t kwo_code_len();
uint8_t *kwo_code_at(uint32_t off);
void kwo_code_fill_nops(uint8_t *p, uint32_t len);

KWO_IDENT *kwo_main_ident();
KWO_IDENT *kwo_ident(const char *text);  // upper-case entry of a text
int kwo_input_position(int *line, KWO_STRING **file, int *obsolete);
int kwo_command_count();
KWO_STRING *kwo_command_input_name();

// Compile error with the continue action (counted) or long jump.
#define kwo_cerr(code, ...) KWO_MessageCompileError((code), MSG_RET, ##__VA_ARGS__)
#define kwo_cerr_jump(code, ...) KWO_MessageCompileError((code), MSG_LONGJMP, ##__VA_ARGS__)
// Warning: shown, not counted.
#define KWO_COMPILE_WARNING 4
#define kwo_cwarn(code, ...) KWO_MessageCompileError((code), KWO_COMPILE_WARNING, ##__VA_ARGS__)

// Routine options of the unit being compiled.
uint32_t kwo_routine_flags();

// Scanner state reset at each unit.
void kwo_scan_reset();
// Object-creation state / lambda mode of the scanner visible to the parser.
int kwo_scan_strictarr();

// Parser helpers for actions.
struct KWO_PARSE_INFO {
  KWO_TOKEN *stack;  // parse stack top
};
extern KWO_PARSE_INFO kwo_parse_info;

// Grammar action dispatcher (generated rule numbers 1..172).
void kwo_rule_action(int rule, KWO_TOKEN **rhs, int nrhs, KWO_TOKEN *lhs);
void kwo_actions_reset();
// Makes the records of the procedures the unit calls that were not known yet.
void kwo_pending_procs_resolve();
