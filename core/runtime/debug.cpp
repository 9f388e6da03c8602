// Breakpoints and debugger services: the fixed breakpoint table, patching of
// statement instructions into their breakpoint twins, the interpreter's
// questions at a breakpoint, the BREAKPOINT procedure, HELP,/BREAKPOINTS,
// the host queries and source positions of frames.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "compiler/method_cache.h"
#include "compiler/opcodes.h"
#include "kwo/debug.h"
#include "runtime/debug_int.h"
#include "runtime/longjump.h"
#include "runtime/registry_int.h"

namespace {

// A slot is free while its file is null. Entries are never moved between slots, so a slot's index
// stays a valid name for its breakpoint until it is cleared; the BREAKPOINT procedure and HELP
// take that index.
KWO_BREAKPOINT g_bp[KWO_BREAKPOINT_MAX];
// A condition is stored as a whole assignment statement: the expression "x GT 3" is kept as
// "!BREAKPOINT_CONDITION=x GT 3". The length below leaves out the terminating null and is used to
// get back to the bare expression.
const char kCondPrefix[] = "!BREAKPOINT_CONDITION=";
constexpr int kCondPrefixLen = sizeof kCondPrefix - 1;

bool is_stmt(UCHAR op) { return op == OP_LINE || op == OP_LINE_BREAK; }
bool is_linerec(UCHAR op) { return op == OP_LINE_FILE || op == OP_LINE_FILE_BREAK; }
bool in_use(const KWO_BREAKPOINT &b) { return b.file != nullptr; }

const char *file_text(const KWO_BREAKPOINT &b) { return (b.file && b.file->s) ? b.file->s : ""; }

const char *cond_expr(const KWO_BREAKPOINT &b) {
  // A stored text with nothing behind the prefix counts as no condition.
  if (b.condition.slen <= kCondPrefixLen || !b.condition.s) return nullptr;
  return b.condition.s + kCondPrefixLen;
}

// The statement found for a line. Its line can be lower than the one asked for, so callers compare
// the two to see whether the breakpoint moves.
struct CodeHit {
  PROBLK *routine = nullptr;
  int offset = 0;
  int line = 0;
};

// Searches one routine's line records of file for the statement of line.
bool find_in_routine(PROBLK *r, KWO_STRING *file, int line, CodeHit *hit) {
  if (!r || !r->code || r->first_line < 0 || r->first_line >= r->code_len) return false;
  int lr = r->first_line;
  // The chain of records normally ends where it links back to first_line; the bound ends the walk
  // for a chain that loops without passing there.
  for (int guard = 0; guard < 1 << 20; guard++) {
    UCHAR *p = r->code + lr;
    if (!is_linerec(p[0])) return false;
    // Names are compared by pointer, so file has to be the interned string from file_key. A line
    // record holds its line at byte 2, the offset of the next record at byte 4 and the file at
    // byte 8.
    if (kwo_code_ptr(p, 8) == static_cast<void *>(file)) {
      int prev_off = lr, prev_line = kwo_code_u16(p, 2);
      int cur_off = lr, cur_line = prev_line;
      int off = lr;
      for (;;) {
        if (prev_line <= line && line <= cur_line) {
          hit->routine = r;
          if (line == cur_line) {
            hit->offset = cur_off;
            hit->line = cur_line;
          } else {
            hit->offset = prev_off;
            hit->line = prev_line;
          }
          return true;
        }
        // next statement after off
        prev_off = cur_off;
        prev_line = cur_line;
        bool found = false;
        for (;;) {
          // The walk goes by whole instructions, so an operand byte that happens to equal a
          // statement opcode is not taken for one.
          int len = KWO_InstructionLength(r->code + off);
          if (len <= 0) break;
          off += len;
          if (off >= r->code_len) break;
          UCHAR op = r->code[off];
          // The next line record starts another stretch, perhaps of another file. It is reached
          // through the chain below, not from this scan.
          if (is_linerec(op) || op == OP_END) break;
          if (is_stmt(op)) {
            found = true;
            break;
          }
        }
        if (!found) break;
        cur_off = off;
        cur_line = kwo_code_u16(r->code + off, 2);
      }
    }
    int next = kwo_code_i32(p, 4);
    if (next == r->first_line || next < 0 || next >= r->code_len || next == lr) return false;
    lr = next;
  }
  return false;
}

// What find_cb needs to pass through the untyped user pointer of the tree traversal.
struct FindCtx {
  KWO_STRING *file;
  int line;
  CodeHit *hit;
  bool found;
};

// Answers 1 to go on to the next routine and 0 once the line is found, so that the first match
// stays in hit.
int find_cb(KWO_IDENT *, void *value, void *user) {
  auto *c = static_cast<FindCtx *>(user);
  if (!value) return 1;
  if (find_in_routine(static_cast<PROBLK *>(value), c->file, c->line, c->hit)) {
    c->found = true;
    return 0;
  }
  return 1;
}

// The code of a source line: procedures first, then functions.
bool find_code(KWO_STRING *file, int line, CodeHit *hit) {
  FindCtx c{file, line, hit, false};
  if (KWO_RBtreeUserProcedures) KWO_RBtreeTraverse_ID(KWO_RBtreeUserProcedures, &c, find_cb);
  if (!c.found && KWO_RBtreeUserFunctions) KWO_RBtreeTraverse_ID(KWO_RBtreeUserFunctions, &c, find_cb);
  return c.found;
}

// Patches the statement instruction at the entry's offset.
void patch(KWO_BREAKPOINT &b, bool on) {
  // An entry waiting for its code has no routine, and there is nothing to patch; callers may
  // therefore pass any entry.
  if (!b.routine || !b.routine->code || b.offset < 0 || b.offset >= b.routine->code_len) return;
  UCHAR *p = b.routine->code + b.offset;
  // Both twins are accepted in either direction, so switching on what is already on, or off what
  // is already off, leaves the opcode as it was.
  switch (p[0]) {
    case OP_LINE:
    case OP_LINE_BREAK: p[0] = on ? OP_LINE_BREAK : OP_LINE; break;
    case OP_LINE_FILE:
    case OP_LINE_FILE_BREAK: p[0] = on ? OP_LINE_FILE_BREAK : OP_LINE_FILE; break;
    default:
      KWO_Message(KWO_M_INTERR, MSG_RET, "Attempt to set breakpoint on non-sequence instruction");
      break;
  }
  // The decoded forms' boundaries no longer look at their instructions once
  // passed: the forms made from this code go.
  kwo_method_cache_invalidate();
}

// Replaces the condition; a null or empty expr just removes it. The old text is released before
// expr is read, so expr must not point into this entry's own condition.
void set_condition(KWO_BREAKPOINT &b, const char *expr) {
  if (b.condition.slen) KWO_StrDelete(&b.condition, 1);
  std::memset(&b.condition, 0, sizeof b.condition);
  if (expr && *expr) KWO_StrStore(&b.condition, (std::string(kCondPrefix) + expr).c_str());
}

// The opcode is restored first, while routine and offset still tell where it is. File and line are
// copied because the host is told after the entry has been wiped, when the slot is already free.
void clear_entry(KWO_BREAKPOINT &b) {
  if (!in_use(b)) return;
  patch(b, false);
  std::string f = file_text(b);
  int line = b.line;
  set_condition(b, nullptr);
  std::memset(&b, 0, sizeof b);
  KWO_UicbShowBreakpoint(f.c_str(), line, 2);
}

// With on_recompile the entry is taken off its code: the flag makes patch restore the plain
// opcode, and only then are routine and offset dropped, since patch needs them. Such an entry
// waits for KWO_DebugBreakpointsAttach. The disabled flag is kept apart from this and decides
// whether the new code gets patched.
void enable_entry(KWO_BREAKPOINT &b, bool enable, bool on_recompile) {
  if (on_recompile) b.flags |= KWO_BP_F_ONRECOMPILE;
  patch(b, enable && !(b.flags & KWO_BP_F_ONRECOMPILE));
  if (on_recompile) {
    b.routine = nullptr;
    b.offset = 0;
  }
  if (enable)
    b.flags &= ~KWO_BP_F_DISABLED;
  else
    b.flags |= KWO_BP_F_DISABLED;
  KWO_UicbShowBreakpoint(file_text(b), b.line, enable ? 5 : 9);
}

// The offset must be the exact start of the statement instruction, as find_code reports it.
KWO_BREAKPOINT *entry_at(PROBLK *r, int offset) {
  for (auto &b : g_bp)
    if (in_use(b) && b.routine == r && b.offset == offset) return &b;
  return nullptr;
}

KWO_BREAKPOINT *entry_by_line(KWO_STRING *file, int line) {
  for (auto &b : g_bp)
    if (in_use(b) && b.file == file && b.line == line) return &b;
  return nullptr;
}

// Permanent string of an expanded path; NULL when none can be made.
KWO_STRING *file_key(const char *path, bool create) {
  // Without create, a path that was never interned answers null and leaves the string table as it
  // is; no breakpoint or line record can carry such a name, as both are matched by pointer.
  if (!path || !*path) return nullptr;
  char buf[4200];
  std::snprintf(buf, sizeof buf, "%s", path);
  KWO_FilePathExpand(buf, MSG_RET);
  return KWO_StrConstIntern(buf, (KWO_MEMINT)std::strlen(buf), create ? 0 : KWO_STRCONST_FIND_ONLY, MSG_RET, nullptr);
}

// These bits combine: ACT_SET with ACT_DISABLE places a breakpoint that is switched off. In place,
// ACT_CLEAR wins over the others.
enum { ACT_SET = 1, ACT_CLEAR = 2, ACT_ENABLE = 4, ACT_DISABLE = 8 };

// The condition is borrowed and has to stay alive until place returns; set_condition makes the
// entry's own copy.
struct PlaceArgs {
  int action = ACT_SET;
  int once = 0;
  int after = 0;
  const char *condition = nullptr;
  int on_recompile = 0;
};

// Places, clears, enables or disables the breakpoint of file and line.
// Answers the entry's index, or -1 with the message issued by action.
int place(const char *path, int *line, const PlaceArgs &a, int action) {
  KWO_STRING *file = file_key(path, true);
  if (!file) {
    KWO_Message(KWO_M_BREAK_NOLINE, action);
    return -1;
  }
  KWO_BREAKPOINT *b = entry_by_line(file, *line);
  CodeHit hit;
  bool have_code = false;
  if (!b) {
    have_code = find_code(file, *line, &hit);
    if (have_code) {
      b = entry_at(hit.routine, hit.offset);
      // With on_recompile the line asked for is kept, because the entry gives up this code anyway
      // and its line is looked up again on attaching.
      if (hit.line != *line && !a.on_recompile) {
        KWO_UicbBreakpointMoved(file->s, *line, hit.line);
        *line = hit.line;
      }
    }
  }
  if (a.action & ACT_CLEAR) {
    if (!b) {
      KWO_Message(KWO_M_BREAK_NOBKPT, action);
      return -1;
    }
    int idx = (int)(b - g_bp);
    clear_entry(*b);
    return idx;
  }
  if (a.action & ACT_SET) {
    // Setting an existing breakpoint again updates it in place: the hit count starts over, and a
    // condition check under way is dropped so that the new condition begins with a first visit.
    // Without ACT_ENABLE or ACT_DISABLE its enabled state stays as it was.
    if (b) {
      b->after = a.after;
      b->count = 0;
      if (a.once)
        b->flags |= KWO_BP_F_ONCE;
      else
        b->flags &= ~KWO_BP_F_ONCE;
      b->flags &= ~(KWO_BP_F_PENDING | KWO_BP_F_ROUND);
      set_condition(*b, a.condition);
      if (a.action & (ACT_ENABLE | ACT_DISABLE)) enable_entry(*b, !(a.action & ACT_DISABLE), a.on_recompile);
      return (int)(b - g_bp);
    }
    KWO_BREAKPOINT *slot = nullptr;
    for (auto &e : g_bp)
      if (!in_use(e)) {
        slot = &e;
        break;
      }
    if (!slot) {
      KWO_Message(KWO_M_BREAK_TABLEFULL, action);
      return -1;
    }
    std::memset(slot, 0, sizeof *slot);
    // A line without compiled code still gets an entry. Its null routine makes patch do nothing
    // until KWO_DebugBreakpointsAttach finds the code.
    slot->routine = have_code ? hit.routine : nullptr;
    slot->offset = have_code ? hit.offset : 0;
    slot->line = *line;
    slot->file = file;
    slot->flags = a.once ? KWO_BP_F_ONCE : 0;
    slot->after = a.after;
    set_condition(*slot, a.condition);
    enable_entry(*slot, !(a.action & ACT_DISABLE), a.on_recompile);
    return (int)(slot - g_bp);
  }
  // Enabling and disabling alone do not create an entry.
  if (!b) {
    KWO_Message(KWO_M_BREAK_NOBKPT, action);
    return -1;
  }
  enable_entry(*b, !(a.action & ACT_DISABLE), a.on_recompile);
  return (int)(b - g_bp);
}

// The texts in info are borrowed from the entry. The condition in particular is gone once the
// breakpoint is cleared or given another condition.
void fill_info(const KWO_BREAKPOINT &b, KWO_BREAKPOINT_INFO *info) {
  info->file = file_text(b);
  info->line = b.line;
  info->routine = (b.routine && b.routine->name) ? b.routine->name->name : "";
  info->condition = cond_expr(b);
  info->once = (b.flags & KWO_BP_F_ONCE) ? 1 : 0;
  info->enabled = (b.flags & KWO_BP_F_DISABLED) ? 0 : 1;
  info->on_recompile = (b.flags & KWO_BP_F_ONRECOMPILE) ? 1 : 0;
  info->compiled = (b.routine && b.offset != 0) ? 1 : 0;
  info->after = b.after;
}

}  // namespace

namespace kwo_debug {

// Source position of a frame's current statement: line (1 when 0) and file.
UCHAR *frame_statement(const KWO_FRAME *f) {
  if (!f) return nullptr;
  // While the frame is at a stop point, the statement saved for the stop takes precedence over the
  // running one.
  return (f->stop_point && f->stop_statement) ? f->stop_statement : f->statement;
}

// The answer tells whether the file was found. The line can be set even when the answer is false,
// which is how KWO_DebugSourceFilePrint comes to print a line without a file.
bool frame_position(KWO_FRAME *f, const char **file, int *line, UCHAR **line_rec) {
  *file = nullptr;
  *line = 0;
  if (line_rec) *line_rec = nullptr;
  if (!f || !f->routine || !f->routine->code) return false;
  PROBLK *r = f->routine;
  UCHAR *st = frame_statement(f);
  if (!st) return false;
  // A statement held outside the routine's code still carries its line, but it has no offset in
  // this code, so no line record can be matched to it.
  if (st < r->code || st >= r->code + r->code_len) {
    if (st[0] == OP_LINE || st[0] == OP_LINE_BREAK || is_linerec(st[0])) *line = kwo_code_u16(st, 2);
    if (*line == 0) *line = 1;
    return false;
  }
  *line = kwo_code_u16(st, 2);
  if (*line == 0) *line = 1;
  if (r->first_line < 0) return false;
  // last line record at or before the statement
  int target = (int)(st - r->code);
  int best = -1, lr = r->first_line;
  for (int guard = 0; guard < 1 << 20; guard++) {
    if (lr < 0 || lr >= r->code_len || !is_linerec(r->code[lr])) break;
    // The chain need not run in order of offset, so all of it is searched for the greatest offset
    // not past the statement. With records at 0, 120 and 300, a statement at 150 belongs to the
    // one at 120.
    if (lr <= target && lr > best) best = lr;
    int next = kwo_code_i32(r->code + lr, 4);
    if (next == r->first_line || next == lr) break;
    lr = next;
  }
  if (best < 0) return false;
  auto *s = static_cast<KWO_STRING *>(kwo_code_ptr(r->code + best, 8));
  if (line_rec) *line_rec = r->code + best;
  *file = (s && s->s) ? s->s : "";
  return true;
}

}  // namespace kwo_debug

extern "C" {

int KWO_DebugSetBreakpoint(const char *file, int *line, int once, int after, const char *condition, int enabled,
                           int on_recompile) {
  // A LongJump raised on the way ends here as an answer of 0 and does not pass into the caller.
  try {
    PlaceArgs a;
    a.action = ACT_SET | (enabled ? ACT_ENABLE : ACT_DISABLE);
    a.once = once;
    a.after = after;
    a.condition = condition;
    a.on_recompile = on_recompile;
    int ln = line ? *line : 0;
    int idx = place(file, &ln, a, MSG_RET);
    // The caller gets back the line where the breakpoint really sits, which may be that of an
    // earlier statement.
    if (line) *line = ln;
    return idx >= 0 ? 1 : 0;
  } catch (const kwo::LongJump &) {
    return 0;
  }
}

int KWO_DebugClearBreakpoint(const char *file, int line) {
  try {
    PlaceArgs a;
    a.action = ACT_CLEAR;
    KWO_STRING *f = file_key(file, false);
    if (!f) {
      KWO_Message(KWO_M_BREAK_NOLINE, MSG_RET);
      return 0;
    }
    KWO_BREAKPOINT *b = entry_by_line(f, line);
    CodeHit hit;
    // The line may be one that was moved when the breakpoint was set, so the entry is also sought
    // through the statement the line falls on.
    if (!b && find_code(f, line, &hit)) b = entry_at(hit.routine, hit.offset);
    if (!b) {
      KWO_Message(KWO_M_BREAK_NOLINE, MSG_RET);
      return 0;
    }
    clear_entry(*b);
    return 1;
  } catch (const kwo::LongJump &) {
    return 0;
  }
}

void KWO_DebugClearAllBreakpoints(void) {
  for (auto &b : g_bp) clear_entry(b);
}

int KWO_DebugGetBreakpointInfo(const char *file, int line, KWO_BREAKPOINT_INFO *info) {
  // Cleared first, so that a caller who gets 0 finds no stale pointers in info.
  if (info) std::memset(info, 0, sizeof *info);
  KWO_STRING *f = file_key(file, false);
  if (!f) return 0;
  KWO_BREAKPOINT *b = entry_by_line(f, line);
  CodeHit hit;
  if (!b && find_code(f, line, &hit)) b = entry_at(hit.routine, hit.offset);
  if (!b) return 0;
  if (info) fill_info(*b, info);
  return 1;
}

// Steps through the breakpoints, with *index as the cursor: start at 0 and call until the answer
// is 0. The cursor is left one past the entry reported. Here file is compared as text, ignoring
// case and without expanding the path, unlike the pointer comparison used elsewhere.
int KWO_DebugGetBreakpoints(int *index, const char *file, KWO_BREAKPOINT_INFO *info) {
  if (!index) return 0;
  for (int i = *index < 0 ? 0 : *index; i < KWO_BREAKPOINT_MAX; i++) {
    KWO_BREAKPOINT &b = g_bp[i];
    if (!in_use(b)) continue;
    if (file && strcasecmp(file, file_text(b)) != 0) continue;
    if (info) fill_info(b, info);
    *index = i + 1;
    return 1;
  }
  *index = KWO_BREAKPOINT_MAX;
  return 0;
}

int KWO_DebugIsLineCompiled(const char *file, int line) {
  KWO_STRING *f = file_key(file, false);
  if (!f) return 0;
  CodeHit hit;
  // A line between two statements also counts as compiled, since find_code assigns it to the
  // earlier one.
  return find_code(f, line, &hit) ? 1 : 0;
}

void KWO_DebugMoveBreakpoints(const char *file, int line, int delta) {
  if (delta == 0) return;
  KWO_STRING *f = file_key(file, false);
  if (!f) return;
  if (delta < 0)
    for (auto &b : g_bp)
      if (in_use(b) && b.file == f && b.line >= line && b.line < line - delta) clear_entry(b);
  int from = delta > 0 ? line : line - delta;
  for (auto &b : g_bp) {
    if (!in_use(b) || b.file != f || b.line < from) continue;
    b.line += delta;
    // The compiled code still has the old line numbers, so each moved entry is detached and waits
    // for recompilation, keeping its enabled or disabled state.
    enable_entry(b, !(b.flags & KWO_BP_F_DISABLED), true);
  }
}

KWO_FRAME *KWO_DebugGetStack(void) { return KWO_FrameCurrent; }
KWO_FRAME *KWO_DebugGetStackMain(void) { return KWO_FrameMain; }

// The main frame is not counted. With flag, a frame entered from native code counts twice, except
// for the current one.
int KWO_DebugGetStackDepth(int flag) {
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f && f != KWO_FrameMain; f = KWO_FrameCaller(f)) {
    n++;
    if (flag && f != KWO_FrameCurrent && f->native_entry) n++;
  }
  return n;
}

int KWO_DebugSourceFilePrint(KWO_FRAME *frame, char *buf, int size, UCHAR **line_record, int *line) {
  const char *file = nullptr;
  int ln = 0;
  UCHAR *rec = nullptr;
  bool have = kwo_debug::frame_position(frame, &file, &ln, &rec);
  if (line_record) *line_record = rec;
  if (line) *line = ln;
  if (have && file) {
    int flen = (int)std::strlen(file);
    if (buf) {
      if (flen + 9 > size) return 0;
      std::snprintf(buf, (size_t)size, "<%s(%4d)>", file, ln);
    }
    return flen + 8;
  }
  if (buf && size > 0) std::snprintf(buf, (size_t)size, "<(%4d)>", ln);
  return 8;
}

// The one place where a breakpoint's condition is decided. The first visit
// hands the condition statement out (the interpreter runs it, setting
// !BREAKPOINT_CONDITION, and comes back to the instruction); the visit after
// it answers "evaluated", and the interpreter then stops only when
// !BREAKPOINT_CONDITION is true. Visits while the statement runs finish
// without stopping.
KWO_VARIABLE *KWO_DebugBreakpointCondition(PROBLK *routine, int offset, int *evaluated, int *finished) {
  int ev = 0, fin = 0;
  KWO_VARIABLE *stmt = nullptr;
  KWO_BREAKPOINT *b = entry_at(routine, offset);
  if (!b) {
    fin = 1;
  } else if (cond_expr(*b)) {
    // The two flags hold the progress of one check. None set: both are set and the statement is
    // handed out. Both set: the statement is still under way. KWO_DebugBreakpointFind then drops
    // ROUND, and the visit that finds PENDING alone clears it and reports "evaluated", so the next
    // pass starts afresh. An entry without a condition skips all this and answers zeros and null.
    uint32_t fl = b->flags & (KWO_BP_F_PENDING | KWO_BP_F_ROUND);
    if (fl == (KWO_BP_F_PENDING | KWO_BP_F_ROUND)) {
      ev = fin = 1;
    } else if (fl == KWO_BP_F_ROUND) {
      fin = 1;
    } else if (fl == KWO_BP_F_PENDING) {
      b->flags &= ~KWO_BP_F_PENDING;
      ev = 1;
    } else {
      b->flags |= KWO_BP_F_PENDING | KWO_BP_F_ROUND;
      KWO_LONG *flag = KWO_SysvBreakpointConditionAddr();
      // Reset before each evaluation, so that a statement which fails before assigning leaves the
      // condition false and not at its previous value.
      if (flag) *flag = 0;
      stmt = KWO_StrToSTRING(b->condition.s);
    }
  }
  if (evaluated) *evaluated = ev;
  if (finished) *finished = fin;
  return stmt;
}

int KWO_DebugBreakpointHit(PROBLK *routine, int offset) {
  KWO_BREAKPOINT *b = entry_at(routine, offset);
  if (!b) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "Checking nonexistent breakpoint");
    return 0;
  }
  // With after 3, the first and second hits answer 0, the third answers 1 and sets the count back,
  // so every third hit stops.
  if (b->after > 0) {
    if (++b->count < b->after) return 0;
    b->count = 0;
  }
  // Done only for a hit that really stops, so ONCE together with AFTER lasts until the full count.
  // The entry is gone and its opcode restored when this returns.
  if (b->flags & KWO_BP_F_ONCE) clear_entry(*b);
  return 1;
}

void KWO_DebugBreakpointFind(PROBLK *routine, int offset) {
  KWO_BREAKPOINT *b = entry_at(routine, offset);
  // Marks the condition statement as done; the next visit to the instruction then reports the
  // result. It has no effect unless a check is pending.
  if (b && (b->flags & KWO_BP_F_PENDING)) b->flags &= ~KWO_BP_F_ROUND;
}

// Ties entries to a routine's new code, and has to run when that code is in place and its routine
// is in the tables find_code searches.
void KWO_DebugBreakpointsAttach(PROBLK *routine) {
  for (auto &b : g_bp) {
    if (!in_use(b)) continue;
    CodeHit hit;
    // The offset of an entry tied to this routine refers to the old code, so its line is searched
    // for again. Entries of other routines keep their place.
    if (b.routine) {
      if (b.routine != routine) continue;
      if (find_code(b.file, b.line, &hit)) {
        b.line = hit.line;
      } else {
        KWO_Message(KWO_M_BREAK_REMOVED, MSG_RET, (routine && routine->name) ? routine->name->name : "");
        b.routine = nullptr;  // its old code is gone: nothing to patch back
        clear_entry(b);
        continue;
      }
    } else {
      if (!find_code(b.file, b.line, &hit)) continue;
      // An entry marked for recompilation must not settle on another routine's code. Other waiting
      // entries accept whichever routine holds the line.
      if ((b.flags & KWO_BP_F_ONRECOMPILE) && hit.routine != routine) continue;
      if (hit.line != b.line) {
        KWO_UicbBreakpointMoved(file_text(b), b.line, hit.line);
        b.line = hit.line;
      }
    }
    b.routine = hit.routine;
    b.offset = hit.offset;
    b.flags &= ~KWO_BP_F_ONRECOMPILE;
    // Patching comes last because it needs the new routine and offset, and the recompile flag
    // cleared above no longer holds it back. A disabled entry is attached but its instruction
    // stays plain.
    patch(b, !(b.flags & KWO_BP_F_DISABLED));
  }
}

void KWO_FrameCurrentStatement(void) {
  KWO_FRAME *f = KWO_FrameCurrent;
  const char *file = nullptr;
  int line = 0;
  kwo_debug::frame_position(f, &file, &line, nullptr);
  KWO_UicbDebugSend(file, line, (f && f->routine && f->routine->name) ? f->routine->name->name : nullptr);
}

void KWO_DebugHelp(int argc, KWO_VARIABLE *argv[]) {
  auto print_entry = [](int i) {
    if (i < 0 || i >= KWO_BREAKPOINT_MAX || !in_use(g_bp[i])) {
      KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%-5d        InvalidBreakpoint", i);
      return;
    }
    const KWO_BREAKPOINT &b = g_bp[i];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-5d  %4d  ", i, b.line);
    std::string s = buf;
    if (b.routine && b.routine->name)
      s += std::string((b.routine->flags & PROBLK_F_FUNCTION) ? "Func=" : "Pro=") + b.routine->name->name;
    else
      s += "Uncompiled";
    if (b.after) {
      std::snprintf(buf, sizeof buf, ", After=%d/%d", b.count, b.after);
      s += buf;
    }
    if (b.flags & KWO_BP_F_ONCE) s += ", BreakOnce";
    if (const char *c = cond_expr(b)) s += std::string(", Condition='") + c + "'";
    if (b.flags & KWO_BP_F_DISABLED) s += ", Disabled";
    if (b.flags & KWO_BP_F_ONRECOMPILE) s += ", OnRecompile";
    const char *file = file_text(b);
    int width = kwo_reg_term_columns();
    // The file goes on the same line from column 45 if both parts fit. On a terminal of 80
    // columns, 30 characters of attributes get 15 blanks and a path of up to 35 characters;
    // otherwise the path takes a line of its own.
    if ((int)s.size() < 45 && (int)std::strlen(file) <= width - 45) {
      KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s%*s%s", s.c_str(), 45 - (int)s.size(), "", file);
    } else {
      KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", s.c_str());
      KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "          %s", file);
    }
  };
  const char *heading = "Index  Line  Attributes                        File";
  if (argc <= 0) {
    bool any = false;
    for (auto &b : g_bp) any |= in_use(b);
    // Asked for all breakpoints when there are none, it prints nothing, not even the heading. With
    // explicit indices the heading is printed and a free or bad index is reported as invalid.
    if (!any) return;
    KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", heading);
    for (int i = 0; i < KWO_BREAKPOINT_MAX; i++)
      if (in_use(g_bp[i])) print_entry(i);
    return;
  }
  KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", heading);
  for (int k = 0; k < argc; k++) {
    KWO_VARIABLE *conv = KWO_VarTypeConvert(argv[k], TYP_LONG);
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(conv, &n, &data, 1);
    // Each argument may be an array of indices, and every element is printed in turn.
    for (KWO_MEMINT j = 0; j < n; j++) {
      KWO_LONG idx;
      std::memcpy(&idx, data + j * (KWO_MEMINT)sizeof(KWO_LONG), sizeof idx);
      print_entry(idx);
    }
    // The conversion may hand back the argument itself, which is not ours to release; only a new
    // temporary is deleted.
    if (conv != argv[k] && (conv->flags & VAR_TEMPORARY)) KWO_Deltmp(conv);
  }
}

}  // extern "C"

// ---- the BREAKPOINT procedure

namespace {

// Keyword processing writes these fields through the offsets in bp_kw, so a field's type has to
// agree with its table entry. The fields ending in _there tell a keyword that was given from one
// left out.
struct BpKw {
  int kw_free;
  int set, clear, enable, disable;
  KWO_LONG after;
  int after_there;
  KWO_STRING condition;
  int condition_there;
  int once, on_recompile;
};

#define OFF(f) KWO_KW_OFFSETOF2(BpKw, f)
// The names stand in ASCII order, where "ONCE" precedes "ON_RECOMPILE" because C sorts before the
// underscore. The null name ends the table.
KWO_KWDEF bp_kw[] = {
    {"AFTER", TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(after_there)), OFF(after)},
    {"CLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(clear)},
    {"CONDITION", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(condition_there)), OFF(condition)},
    {"DISABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(disable)},
    {"ENABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(enable)},
    {"ONCE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(once)},
    {"ON_RECOMPILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(on_recompile)},
    {"SET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(set)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

}  // namespace

// With one argument it acts on the entry of that index; with two, on a file and line through
// place. The index form can clear, enable, disable or mark for recompilation, and does not look at
// ONCE, AFTER or CONDITION.
extern "C" void KWO_Breakpoint(int argc, KWO_VARIABLE *argv[], char *argk) {
  BpKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, bp_kw, plain, 1, &kw);
  // Releases what keyword processing holds on every way out, including a message that jumps.
  KWO_KWFreeGuard guard{&kw.kw_free};
  PlaceArgs a;
  a.action = 0;
  if (kw.set) a.action |= ACT_SET;
  if (kw.clear) a.action |= ACT_CLEAR;
  if (kw.enable) a.action |= ACT_ENABLE;
  if (kw.disable) a.action |= ACT_DISABLE;
  // SET is the default when no other action is named. ENABLE alone therefore does not create a
  // breakpoint.
  if (!(a.action & (ACT_CLEAR | ACT_ENABLE | ACT_DISABLE))) a.action |= ACT_SET;
  a.once = kw.once;
  a.after = kw.after_there ? kw.after : 0;
  // Owns the text that a.condition points to, so it must outlive the call of place.
  std::string cond;
  if (kw.condition_there && kw.condition.slen && kw.condition.s) cond = kw.condition.s;
  a.condition = cond.empty() ? nullptr : cond.c_str();
  a.on_recompile = kw.on_recompile;
  if (n == 1) {
    KWO_LONG idx = KWO_LongScalar(plain[0]);
    // This message leaves the procedure, which keeps the reference below within the table.
    if (idx < 0 || idx >= KWO_BREAKPOINT_MAX) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Breakpoint index");
    KWO_BREAKPOINT &b = g_bp[idx];
    if (a.action & ACT_CLEAR) {
      // Clearing a free entry is silently accepted, while enabling or disabling one raises a
      // message.
      if (in_use(b)) clear_entry(b);
    } else if ((a.action & (ACT_ENABLE | ACT_DISABLE)) || a.on_recompile) {
      if (!in_use(b)) KWO_Message(KWO_M_BREAK_NOLINE, MSG_LONGJMP);
      enable_entry(b, !(a.action & ACT_DISABLE), a.on_recompile);
    }
    return;
  }
  if (n != 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "BREAKPOINT");
  std::string file = KWO_VarGetString(plain[0]);
  int line = KWO_LongScalar(plain[1]);
  place(file.c_str(), &line, a, MSG_LONGJMP);
}

// ---- registration

extern "C" {
KWO_VARIABLE *KWO_ScopeLevel(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_ScopeTraceback(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_ScopeVarname(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_RoutineNames(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_RoutineInfo(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_RoutineFilepath(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *KWO_RoutineDir(int argc, KWO_VARIABLE *argv[], char *argk);
}

namespace {

// The routines differ in signature, functions returning a variable and procedures nothing, so both
// tables hold them as one generic pointer type. The second argument of KWO_SysRtnAdd keeps the
// kinds apart.
#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint32_t KWB = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
constexpr uint32_t B = KWO_SYSFUN_DEF_F_BUILTIN;

// The two numbers are the least and the greatest count of plain arguments. A routine that takes
// keywords needs the KWB flags.
KWO_SYSFUN_DEF2 debug_functions[] = {
    {FN(KWO_CodeCoverage), "CODE_COVERAGE", 1, 1, KWB, nullptr},
    {FN(KWO_RoutineDir), "ROUTINE_DIR", 0, 0, B, nullptr},
    {FN(KWO_RoutineFilepath), "ROUTINE_FILEPATH", 0, 1, KWB, nullptr},
    {FN(KWO_RoutineInfo), "ROUTINE_INFO", 0, 1, KWB, nullptr},
    {FN(KWO_RoutineNames), "ROUTINE_NAMES", 0, KWO_MAXPARAMS, KWB | KWO_SYSFUN_DEF_F_OBSOLETE, nullptr},
    {FN(KWO_ScopeLevel), "SCOPE_LEVEL", 0, 0, B, nullptr},
    {FN(KWO_ScopeTraceback), "SCOPE_TRACEBACK", 0, 0, KWB, nullptr},
    {FN(KWO_scope_varfetch), "SCOPE_VARFETCH", 1, 1, KWB, nullptr},
    {FN(KWO_ScopeVarname), "SCOPE_VARNAME", 0, KWO_MAXPARAMS, KWB, nullptr},
};

KWO_SYSFUN_DEF2 debug_procedures[] = {
    {FN(KWO_Breakpoint), "BREAKPOINT", 1, 2, KWB, nullptr},
    {FN(KWO_Profiler), "PROFILER", 0, 1, KWB, nullptr},
};
#undef FN

// Fits KWO_DebugHelp to the signature of a HELP listing; the options are not used.
void help_breakpoints(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *) { KWO_DebugHelp(argc, argv); }

}  // namespace

extern "C" void kwo_register_debug_routines(void) {
  KWO_SysRtnAdd(debug_functions, 1, sizeof debug_functions / sizeof debug_functions[0]);
  KWO_SysRtnAdd(debug_procedures, 0, sizeof debug_procedures / sizeof debug_procedures[0]);
  KWO_HelpSetListing(KWO_HELP_MODE_BREAKPOINTS, help_breakpoints);
}
