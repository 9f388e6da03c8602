// Shared declarations of the grammar-action files.
#pragma once
#include "compiler/parser_int.h"
#include "compiler/opcodes.h"
#include "compiler/scanner_int.h"

KWO_SYMBOL *kwo_sym_at(PROBLK *r, uint32_t dist);
uint32_t kwo_data_alloc(PROBLK *r, int32_t size, const char *use, int fail_hard);
int kwo_warn_field(const char *tag);
void kwo_cancel_if_needed(KWO_REFVAL *ref);
void kwo_ref_clear(KWO_REFVAL *r);
int *kwo_concat_top();

// actions of the reference area
void rul_name(KWO_TOKEN *ident, KWO_TOKEN *lhs);
void rul_null_name(KWO_TOKEN *lhs);
void rul_ref_name_sub(KWO_TOKEN *name, KWO_TOKEN *list, KWO_TOKEN *lhs, bool paren);
void rul_ref_expr(KWO_TOKEN *expr, KWO_TOKEN *lhs);
void rul_ref_expr_sub(KWO_TOKEN *expr, KWO_TOKEN *list, KWO_TOKEN *lhs, bool paren);
void rul_tag_base(KWO_TOKEN *base, KWO_TOKEN *lhs);
void rul_tag(KWO_TOKEN *tag, KWO_TOKEN *lhs);
void rul_deref(KWO_TOKEN *inner, KWO_TOKEN *lhs);
void rul_subscript_range(KWO_TOKEN *lo, KWO_TOKEN *hi, KWO_TOKEN *lhs);
void rul_subscript_stride(KWO_TOKEN *lo, KWO_TOKEN *hi, KWO_TOKEN *st, KWO_TOKEN *lhs);
void rul_subscript_append(KWO_TOKEN *list, KWO_TOKEN *sub, KWO_TOKEN *lhs);
void rul_assign_op(KWO_TOKEN *target, KWO_TOKEN *op, KWO_TOKEN *lhs);

// Slots of the value area (u.g) used by statement constructs.
enum {
  G_BRK = 4,  // BREAK chain of a loop, CASE or SWITCH
  G_CNT = 5,  // CONTINUE chain of a loop
};

// Compile-time pair lists (parameters, structure elements).
struct KwoPair {
  KWO_IDENT *first;
  KWO_IDENT *second;
};
struct KwoPairList {
  KwoPair *items;
  int count;
  int cap;
};

// Argument lists of calls.
struct KwoKeyword {
  int position;
  int len;
  char *name;
};
struct KwoArgList {
  int count;
  int nkw;
  int cap;
  KwoKeyword *kws;
};

// Call header passed to KWO_CompileCallEmit.
struct KwoCallHeader {
  void *pointer;
  uint32_t flags;
  int argc;
  KWO_SYSFUN_DEF2 *sys;
  KWO_IDENT *name;
};
