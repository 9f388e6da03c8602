// Parser: the LALR(1) automaton over the statement grammar, the pool of
// token records, compiler scratch memory, the nesting records of array
// literals and the look-ahead that tells structure tags from method calls.
#include <cstring>
#include <vector>

#include "compiler/parser_int.h"
#include "compiler/opcodes.h"
#include "compiler/scanner_int.h"

namespace {
#include "compiler/grammar_tables.inc"
}

// Mirror of the stack top for code outside this file. During a rule action it points below the
// right side being reduced, not at it.
KWO_PARSE_INFO kwo_parse_info;

// ---- token records ------------------------------------------------------------

namespace {

// Static and allocated blocks share this size, because free_all_tokens walks kBlock records in
// each block of the list.
const int kBlock = 200;
KWO_TOKEN g_first_block[kBlock];
struct TokenBlock {
  KWO_TOKEN *recs;
  TokenBlock *next;
};
TokenBlock g_first{g_first_block, nullptr};
TokenBlock *g_blocks = nullptr;  // list of all blocks
KWO_TOKEN *g_free = nullptr;

// Rebuilds the free list from all blocks, whoever still holds a record. Token pointers kept from
// before the call must not be used afterwards. The inner loop runs downwards so that a block hands
// out its records in rising order.
void free_all_tokens() {
  if (!g_blocks) g_blocks = &g_first;
  g_free = nullptr;
  for (TokenBlock *b = g_blocks; b; b = b->next)
    for (int i = kBlock - 1; i >= 0; i--) {
      b->recs[i].next = g_free;
      g_free = &b->recs[i];
    }
}

}  // namespace

// Adds 200 records to the pool. The block is linked in only after both allocations succeeded, so
// on a 0 return the lists are as they were.
extern "C" int KWO_ScanBlockAlloc(void) {
  if (!g_blocks) g_blocks = &g_first;
  KWO_TOKEN *recs = (KWO_TOKEN *)KWO_MemAllocPerm(sizeof(KWO_TOKEN) * kBlock, "scanner blocks", MSG_RET);
  TokenBlock *b = (TokenBlock *)KWO_MemAllocPerm(sizeof(TokenBlock), "scanner blocks", MSG_RET);
  if (!recs || !b) return 0;
  memset(recs, 0, sizeof(KWO_TOKEN) * kBlock);
  b->recs = recs;
  // append after the first block so that every block is found again
  b->next = g_blocks->next;
  g_blocks->next = b;
  for (int i = kBlock - 1; i >= 0; i--) {
    recs[i].next = g_free;
    g_free = &recs[i];
  }
  return 1;
}

// Hands out a zeroed record, growing the pool when the free list is empty. Null means memory ran
// out, and callers must test for it.
extern "C" KWO_TOKEN *KWO_ScanTokenGet(void) {
  if (!g_blocks) free_all_tokens();
  if (!g_free && !KWO_ScanBlockAlloc()) return nullptr;
  KWO_TOKEN *t = g_free;
  // The link has to be read before memset clears it.
  g_free = t->next;
  memset(t, 0, sizeof *t);
  return t;
}

// Accepts null. A record must be released once only: a second release in a row would link it to
// itself, and KWO_ScanTokenGet would then hand it out again and again.
extern "C" void KWO_ScanTokenRelease(KWO_TOKEN *tk) {
  if (!tk) return;
  tk->next = g_free;
  tk->kind = -1;
  g_free = tk;
}

// ---- compiler scratch -------------------------------------------------------------

namespace {
// Sits directly before each scratch block and links it both ways, so one block can be unlinked
// without a search. With 8-byte pointers the pads make it 32 bytes, which keeps a 16-byte
// alignment of the allocation for the memory behind it.
struct ScratchHdr {
  ScratchHdr *next;
  ScratchHdr *prev;
  uint64_t pad;
  uint64_t pad2;
};
ScratchHdr *g_scratch = nullptr;
}  // namespace

// The header is filled in without a null test, because a failed allocation is asked to leave by
// MSG_LONGJMP. The caller gets the address just behind the header.
extern "C" void *KWO_CompileScratchAlloc(KWO_MEMINT size) {
  ScratchHdr *h = (ScratchHdr *)KWO_MemAlloc((KWO_UMEMINT)(size + (KWO_MEMINT)sizeof(ScratchHdr)), "compiler",
                                             MSG_LONGJMP);
  h->next = g_scratch;
  h->prev = nullptr;
  if (g_scratch) g_scratch->prev = h;
  g_scratch = h;
  return h + 1;
}

// With a block, unlinks and frees that one; with null, frees every block still linked. The pointer
// must come from KWO_CompileScratchAlloc, since the header is found by stepping back from it.
extern "C" void KWO_CompileScratchFree(void *block) {
  if (block) {
    ScratchHdr *h = (ScratchHdr *)block - 1;
    if (h->prev)
      h->prev->next = h->next;
    else
      g_scratch = h->next;
    if (h->next) h->next->prev = h->prev;
    KWO_MemFree(h);
    return;
  }
  while (g_scratch) {
    ScratchHdr *n = g_scratch->next;
    KWO_MemFree(g_scratch);
    g_scratch = n;
  }
}

// ---- array-literal nesting records ------------------------------------------------

namespace {
// Never empty: it starts with one entry, KWO_ConcatStatePop keeps the last one and KWO_Parse
// resets it to a single 0. That is what makes back() valid in kwo_concat_top.
std::vector<int> g_concat{0};
}

extern "C" void KWO_ConcatStatePush(void) { g_concat.push_back(0); }
extern "C" void KWO_ConcatStatePop(void) {
  if (g_concat.size() > 1) g_concat.pop_back();
}
// The pointer goes into the vector, so it must not be kept across a KWO_ConcatStatePush, which may
// move the storage.
int *kwo_concat_top() { return &g_concat.back(); }

// ---- the automaton ------------------------------------------------------------------

namespace {

KWO_TOKEN *g_stack = nullptr;  // top first
KWO_TOKEN *g_examined_dot = nullptr;  // the dot token last examined
std::vector<KWO_TOKEN *> g_queue;  // tokens read ahead (front first)
// Set when no token record could be had. KWO_Parse then gives up the unit and returns 0.
bool g_out_of_tokens = false;

// An empty stack stands for start state 0.
int top_state() { return g_stack ? g_stack->state : 0; }

// Scans a fresh token (kind 0 records are skipped).
KWO_TOKEN *scan_new() {
  for (;;) {
    KWO_TOKEN *t = KWO_ScanTokenGet();
    if (!t) {
      g_out_of_tokens = true;
      return nullptr;
    }
    KWO_ScanToken(t);
    if (t->kind != TK_NONE) return t;
    KWO_ScanTokenRelease(t);
  }
}

// The i-th token of the look-ahead queue, scanning as needed.
KWO_TOKEN *peek(size_t i) {
  // Fills the queue up to index i, so peek(4) on an empty queue scans five tokens. Scanning
  // changes the scanner's state, hence tokens are queued and not scanned twice.
  while (g_queue.size() <= i) {
    KWO_TOKEN *t = scan_new();
    if (!t) return nullptr;
    g_queue.push_back(t);
  }
  return g_queue[i];
}

// The record passes to the caller, who must push it on the stack or release it.
KWO_TOKEN *take() {
  KWO_TOKEN *t = peek(0);
  if (t) g_queue.erase(g_queue.begin());
  return t;
}

bool is_kind(KWO_TOKEN *t, int k) { return t && t->kind == k; }

// Reads ahead up to four tokens after the dot at queue index 0 (the dot
// itself), stopping at ( , END EOF EOL.
void read_ahead_after_dot() {
  // For "a.b, x" this stops at the comma, queue index 2.
  for (size_t i = 1; i <= 4; i++) {
    KWO_TOKEN *t = peek(i);
    if (!t) return;
    int k = t->kind;
    if (k == TK_LPAREN || k == TK_COMMA || k == TK_END || k == TK_EOF || k == TK_EOL) return;
  }
}

// Statement-level test: is the dot at the start of a procedure method call?
bool statement_level_walk() {
  // The walk goes from the top down, so a ")" is met before its "(". The count skips such closed
  // groups; a "(" with count 0 means the dot stands inside open parentheses, which rules out a
  // procedure call.
  int parens = 0;
  for (KWO_TOKEN *r = g_stack;; r = r->next) {
    if (!r) return true;  // bottom of the stack
    int k = r->kind;
    if (k == TK_RPAREN) {
      parens++;
      continue;
    }
    if (k == TK_LPAREN) {
      if (parens == 0) return false;
      parens--;
      continue;
    }
    if (parens > 0) continue;
    // The listed symbols may stand between the start of a statement and the dot. TK_DO and
    // NT_line_list mark that start. Anything else, such as the TK_ASSIGN in "x = a.b", means the
    // dot is part of an expression.
    switch (k) {
      case TK_STAR: case TK_DOT: case TK_CASE: case TK_FOR: case TK_FOREACH: case TK_REPEAT: case TK_SWITCH:
      case TK_WHILE: case TK_IDENT:
      case NT_begin_mark: case NT_case_clause: case NT_case_clauses: case NT_selector: case NT_case_statement:
      case NT_clause_label: case NT_expr: case NT_foreach_head: case NT_foreach_statement: case NT_foreach_vars:
      case NT_for_head: case NT_name: case NT_if_else_head: case NT_if_statement: case NT_if_head:
      case NT_cond_then: case NT_conditional_expr: case NT_cond_head: case NT_tag_list: case NT_reference:
      case NT_reference_base: case NT_tag_base: case NT_repeat_mark: case NT_while_mark:
      case NT_repeat_statement: case NT_switch_clause: case NT_switch_clauses: case NT_switch_statement:
      case NT_while_statement: case NT_while_head:
        continue;
      case TK_DO: case NT_line_list: return true;
      default: return false;
    }
  }
}

// Changes the dot in place while it is still queued, so the automaton sees TK_ARROW for a method
// call and TK_DOT for a structure tag. The statement form "a.b, x" is tried first, then the
// function form "a.b(...)".
void examine_dot() {
  read_ahead_after_dot();
  KWO_TOKEN *dot = g_queue[0];
  KWO_TOKEN *a = peek(1);
  if (statement_level_walk() && is_kind(a, TK_IDENT)) {
    KWO_TOKEN *b = peek(2);
    bool method = is_kind(b, TK_COMMA) || is_kind(b, TK_EOL) || is_kind(b, TK_ELSE) ||
                  (is_kind(b, TK_SCOPE) && is_kind(peek(3), TK_IDENT));
    if (method) {
      dot->kind = TK_ARROW;
      dot->t.text = "->";
      return;
    }
  }
  int r = KWO_ParseLookahead(a, g_stack);
  if (r == 1) {
    dot->kind = TK_ARROW;
    dot->t.text = "->";
    // Marks a function method call written with a dot. The reduction that has this token next to
    // last copies the mark to its result.
    dot->marker = 1;
  } else if (r < 0) {
    g_out_of_tokens = true;
  }
}

bool is_main_or_statement() {
  return KWO_CompileState.single_statement || KWO_CompileState.routine == nullptr ||
         KWO_CompileState.routine->name == kwo_main_ident();
}

// Also drops the tokens read ahead. A unit must therefore finish without having peeked into the
// next one, or that text would be lost.
void release_stack() {
  while (g_stack) {
    KWO_TOKEN *n = g_stack->next;
    KWO_ScanTokenRelease(g_stack);
    g_stack = n;
  }
  for (KWO_TOKEN *t : g_queue) KWO_ScanTokenRelease(t);
  g_queue.clear();
}

}  // namespace

// Answers 1 for a method call, 0 for a tag and -1 when token records ran out. The dot must be at
// queue index 0; the tokens are taken from the queue, not from after_dot.
extern "C" int KWO_ParseLookahead(KWO_TOKEN *after_dot, KWO_TOKEN *stack_top) {
  // queue: [0] the dot, [1] after_dot, ...
  (void)after_dot;
  KWO_TOKEN *a = peek(1);
  if (!a) return -1;
  if (!is_kind(a, TK_IDENT)) return 0;
  size_t i = 2;
  KWO_TOKEN *b = peek(2);
  if (!b) return -1;
  if (is_kind(b, TK_SCOPE)) {
    KWO_TOKEN *c = peek(3), *d = peek(4);
    if (!c || !d) return -1;
    if (!is_kind(c, TK_IDENT) || !is_kind(d, TK_LPAREN)) return 0;
    // Index of the "(": 4 for "a.B::c(", otherwise 2.
    i = 4;
  } else if (!is_kind(b, TK_LPAREN)) {
    return 0;
  }
  if (kwo_scan_strictarr()) return 1;
  // base preceded by ++/--: an incremented value must be a variable
  KWO_TOKEN *base = stack_top;
  bool deref = false;
  if (base) {
    KWO_TOKEN *below = base->next;
    if (base->kind == TK_RPAREN) {
      int depth = 0;
      KWO_TOKEN *r = base;
      for (; r; r = r->next) {
        if (r->kind == TK_RPAREN) depth++;
        else if (r->kind == TK_LPAREN && --depth == 0) break;
      }
      below = r ? r->next : nullptr;
      // (*p).b(...)
      KWO_TOKEN *inner = nullptr;
      // The list runs top first, so the last symbol before the "(" is the one written just after
      // it, the "*" in "(*p)".
      for (KWO_TOKEN *q = base->next; q && q != r; q = q->next) inner = q;
      if (inner && inner->kind == TK_STAR) deref = true;
    } else if (below && below->kind == TK_STAR) {
      deref = true;
    }
    if (below && below->kind == TK_INCDEC &&
        (base->kind == TK_IDENT || base->kind == NT_name || base->kind == TK_RPAREN))
      return 0;
  }
  KWO_TOKEN *n = peek(i + 1);
  if (!n) return -1;
  // Empty parentheses cannot be a subscript, so this is a call even on a dereferenced base.
  if (is_kind(n, TK_RPAREN)) return 1;
  int result = 1;
  int paren = 1, bracket = 0, brace = 0, commas = 0;
  // Looks for signs of a subscript at the outer level. "a.b(0:2)" and "a.b(1,*)" give 0. In
  // "a.b(i) = 5" the ")" at index 4 brings paren to 0, and the TK_ASSIGN at index 5 then gives 0.
  for (size_t j = i + 1;; j++) {
    KWO_TOKEN *t = peek(j);
    if (!t) return -1;
    int k = t->kind;
    if (k == TK_END || k == TK_EOF || k == TK_EOL) break;
    bool top = paren == 1 && bracket == 0 && brace == 0;
    if (paren == 0) {
      // the token after the closing parenthesis
      if (k == TK_DOT || k == TK_ASSIGN || k == TK_INCDEC) result = 0;
      break;
    }
    if (k == TK_LPAREN) paren++;
    else if (k == TK_RPAREN) paren--;
    else if (k == TK_LBRACKET) bracket++;
    else if (k == TK_RBRACKET) bracket--;
    else if (k == TK_LBRACE) brace++;
    else if (k == TK_RBRACE) brace--;
    else if (top && k == TK_STAR) {
      KWO_TOKEN *nx = peek(j + 1);
      if (!nx) return -1;
      if (is_kind(nx, TK_RPAREN) || is_kind(nx, TK_COMMA)) {
        result = 0;
        break;
      }
    } else if (top && k == TK_COLON) {
      result = 0;
      break;
    } else if (top && k == TK_COMMA) {
      KWO_TOKEN *nx = peek(j + 1);
      if (!nx) return -1;
      if (nx->kind == TK_MULOP && nx->t.text && strcmp(nx->t.text, "/") == 0) {
        result = 1;
        break;
      }
      // The ninth outer comma ends the search with the answer still 1.
      if (++commas > 8) break;
    } else if (top && k == TK_IDENT) {
      KWO_TOKEN *nx = peek(j + 1);
      if (!nx) return -1;
      // "name=" is a keyword argument, so the call stands. The text is compared because TK_ASSIGN
      // also covers "+=" and the like.
      if (is_kind(nx, TK_ASSIGN) && nx->t.text && strcmp(nx->t.text, "=") == 0) break;
    }
  }
  if (result == 1 && deref) result = 0;
  return result;
}

// Compiles one unit. 1 means its END was reached, even if errors were counted on the way; 0 means
// end of input, no token records, or a unit given up.
extern "C" int KWO_Parse(void) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  free_all_tokens();
  g_stack = nullptr;
  g_queue.clear();
  g_out_of_tokens = false;
  g_examined_dot = nullptr;
  g_concat.assign(1, 0);
  cs.retry_request = 0;
  kwo_actions_reset();
  int errors_at_start = cs.errors;

  // first token: empty lines are skipped except for an executive statement
  for (;;) {
    KWO_TOKEN *t = peek(0);
    if (!t) return 0;
    if (t->kind == TK_EOF && !cs.single_statement) {
      release_stack();
      return 0;
    }
    if (t->kind == TK_EOL && !cs.single_statement) {
      KWO_ScanTokenRelease(take());
      continue;
    }
    break;
  }
  cs.stmt_pending = 1;

  for (;;) {
    // a state whose only action is its default reduction needs no look-ahead
    // (so that the END of a unit does not read the next unit's first line)
    int state0 = top_state();
    bool default_only = kDefault[state0] != 0 && kDefaultOnly[state0];
    KWO_TOKEN *tok = default_only ? nullptr : peek(0);
    if ((!tok && !default_only) || g_out_of_tokens) {
      release_stack();
      return 0;
    }
    // a trailing comma before ] or } is dropped
    if (tok && tok->kind == TK_COMMA) {
      KWO_TOKEN *nx = peek(1);
      if (!nx) {
        release_stack();
        return 0;
      }
      if (nx->kind == TK_RBRACKET || nx->kind == TK_RBRACE) {
        KWO_ScanTokenRelease(take());
        continue;
      }
    }
    // The same dot can stay at the front through several reductions while the stack below it
    // changes, so the verdict of the first look is kept.
    if (tok && tok->kind == TK_DOT && tok != g_examined_dot) {
      // examined once, when the dot first comes up
      g_examined_dot = tok;
      examine_dot();
      if (g_out_of_tokens) {
        release_stack();
        return 0;
      }
    }
    int state = top_state();
    // A positive action shifts to state act - 1, a negative one reduces by rule -act, and 0 falls
    // back to the default reduction. 32767 is neither, so it ends in the syntax error branch even
    // where a default exists.
    int act = tok ? kAction[state][tok->kind] : 0;
    if (act == 0 && kDefault[state] != 0) act = -kDefault[state];
    if (act > 0 && act != 32767) {
      take();
      // token records are reused once released: a later dot at the same
      // address must be examined again
      if (tok == g_examined_dot) g_examined_dot = nullptr;
      tok->state = act - 1;
      tok->next = g_stack;
      g_stack = tok;
      kwo_parse_info.stack = g_stack;
      continue;
    }
    if (act < 0) {
      int rule = -act;
      int n = kRuleLen[rule];
      // Filled from the right, because the stack top is the last symbol. No rule may be longer
      // than 8.
      KWO_TOKEN *rhs[8];
      KWO_TOKEN *r = g_stack;
      for (int i = n - 1; i >= 0; i--) {
        rhs[i] = r;
        r = r->next;
      }
      KWO_TOKEN *below = r;  // the stack under the right side
      KWO_TOKEN *lhs;
      if (n > 0) {
        // The result reuses the record of the last symbol, so an action must read rhs[n - 1]
        // before it writes lhs. The release after the action leaves that record out for the same
        // reason.
        lhs = rhs[n - 1];
      } else {
        lhs = KWO_ScanTokenGet();
        if (!lhs) {
          release_stack();
          return 0;
        }
      }
      for (int i = 1; i < n; i++) rhs[i]->prev = rhs[i - 1];
      if (n > 0) rhs[0]->prev = nullptr;
      g_stack = below;
      kwo_parse_info.stack = below;
      int dotcall = n >= 2 && rhs[n - 2]->marker;
      // unit complete: END must be exactly END
      if (kRuleLhs[rule] == NT_unit && below == nullptr) {
        // The scanner gives ENDIF, ENDFOR and the others the same kind as END, so only the text
        // tells them apart.
        const char *endt = rhs[1]->t.text;
        if (!endt || strcmp(endt, "END") != 0) kwo_cerr(KWO_M_WRONGEND, "END");
        uint8_t ins[1];
        if (!is_main_or_statement()) {
          ins[0] = OP_RETURN_END;
          kwo_emit(ins, 1);
        }
        ins[0] = OP_END;
        KWO_CodeEmit(ins, 1, 1, cs.routine);
        // a unit with errors is discarded: its calls make no records
        if (cs.errors == errors_at_start) kwo_pending_procs_resolve();
        for (int i = 0; i < n; i++) KWO_ScanTokenRelease(rhs[i]);
        release_stack();
        return 1;
      }
      kwo_rule_action(rule, rhs, n, lhs);
      if (dotcall) lhs->marker = 1;
      for (int i = 0; i < n - 1; i++) KWO_ScanTokenRelease(rhs[i]);
      lhs->kind = kRuleLhs[rule];
      int st = below ? below->state : 0;
      // Nonterminal kinds are shifted down by 43 to give the column: kind 45 reads column 2.
      int next_state = kGoto[st][lhs->kind - 43];
      if (next_state < 0) {
        // cannot happen with consistent tables; stop the unit cleanly
        KWO_ScanTokenRelease(lhs);
        kwo_cerr(KWO_M_BADSYNTAX);
        release_stack();
        return 0;
      }
      lhs->state = next_state;
      lhs->next = below;
      g_stack = lhs;
      kwo_parse_info.stack = g_stack;
      continue;
    }
    // syntax error
    if (tok->kind == TK_EOF) {
      kwo_cerr(KWO_M_PROGEOF);
      release_stack();
      return 0;
    }
    // Has to be tested before kwo_cerr counts this error, or the two counts would differ. Only the
    // first error of a unit can ask for a retry.
    if (cs.retry_allowed && cs.errors == errors_at_start) {
      cs.flags |= 0x10000;
      cs.retry_request = 1;
    }
    kwo_cerr(KWO_M_BADSYNTAX);
    // recovery: pop to a state that accepts end of statement
    while (g_stack && kAction[g_stack->state][TK_EOL] == 0) {
      KWO_TOKEN *nx = g_stack->next;
      KWO_ScanTokenRelease(g_stack);
      g_stack = nx;
    }
    kwo_parse_info.stack = g_stack;
    // Drops the rest of the bad statement but leaves its TK_EOL queued, so the automaton takes it
    // up in the state just uncovered.
    for (;;) {
      KWO_TOKEN *t = peek(0);
      if (!t) {
        release_stack();
        return 0;
      }
      if (t->kind == TK_EOL) break;
      if (t->kind == TK_EOF) {
        kwo_cerr(KWO_M_PROGEOF);
        release_stack();
        return 0;
      }
      KWO_ScanTokenRelease(take());
    }
    if (cs.retry_request) {
      release_stack();
      return 0;
    }
  }
}
