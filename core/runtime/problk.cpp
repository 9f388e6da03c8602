// Compiled-routine records: allocation, buffers, saving a compiled routine in
// the user routine trees, and instruction walking.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "compiler/method_cache.h"
#include "compiler/opcodes.h"
#include "runtime/exec_int.h"

namespace {
// Keeps the records of compiled routines: makes and frees them, gives them code and data buffers,
// and stores a finished compilation in the function or procedure tree. KWO_ProgramBlockSave copies
// a working record into the tree's record, obtains fresh buffers through KWO_ProgramBlockResize
// and frees the working one. Two pieces of shared state cut across this: g_swap, while a record
// compiles into an outside area, and g_retired, for buffers that running frames still use. There
// is one swap slot, so each code_swap_begin needs its code_swap_end before the next.
KWO_LINK_POOL g_problk_pool = KWO_LINK_POOL_INIT;

// A record compiled with its code in an external area (see code_swap_begin):
// the record's own buffer is kept here meanwhile.
struct CodeSwap {
  // Null means that no swap is under way; the other fields count only while it is set.
  PROBLK *rec = nullptr;
  UCHAR *own_code = nullptr;
  int32_t own_code_size = 0;
  int32_t own_code_len = 0;
  int32_t own_capacity = 0;
  UCHAR *own_pos = nullptr;
  uint32_t own_flags = 0;
};
CodeSwap g_swap;

// Buffers of a routine compiled anew while frames still run it (a stopped
// recursion, or a routine that recompiles itself through RESOLVE_ROUTINE):
// those frames finish the code they started, so the old code and data stay
// until no frame runs the routine.
struct RetiredBuffers {
  PROBLK *rec;
  UCHAR *code;
  UCHAR *data;
};
std::vector<RetiredBuffers> g_retired;

bool routine_running(const PROBLK *rec) {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f->routine == rec) return true;
  return false;
}

// Compacts the list in place: entries still in use move down to index kept, the others lose their
// buffers, and the resize drops the tail. Of three entries with only the second running, that one
// moves to slot 0 and the size becomes 1.
void release_retired() {
  size_t kept = 0;
  for (RetiredBuffers &r : g_retired) {
    if (routine_running(r.rec)) {
      g_retired[kept++] = r;
      continue;
    }
    if (r.code) KWO_MemFree(r.code);
    if (r.data) KWO_MemFree(r.data);
  }
  g_retired.resize(kept);
}
}  // namespace

namespace kwo_exec {

void code_swap_begin(PROBLK *rec, uint8_t *area, int room) {
  g_swap.rec = rec;
  g_swap.own_code = rec->code;
  g_swap.own_code_size = rec->code_size;
  g_swap.own_code_len = rec->code_len;
  g_swap.own_capacity = rec->capacity;
  g_swap.own_pos = rec->pos;
  g_swap.own_flags = rec->flags;
  rec->code = area;
  rec->code_len = 0;
  rec->capacity = room;
  rec->code_size = room;
}

// The flags are not put back: a resize during the swap may have given the record buffers of its
// own and set PROBLK_F_OWNBUF, which has to stay.
void code_swap_end() {
  PROBLK *rec = g_swap.rec;
  if (!rec) return;
  rec->code = g_swap.own_code;
  rec->code_size = g_swap.own_code_size;
  rec->code_len = g_swap.own_code_len;
  rec->capacity = g_swap.own_capacity;
  rec->pos = g_swap.own_pos;
  g_swap.rec = nullptr;
}

bool code_swap_active(PROBLK *rec) { return g_swap.rec && g_swap.rec == rec; }

}  // namespace kwo_exec

extern "C" {

PROBLK KWO_MainProgram;

PROBLK *KWO_GetMainProg(void) { return &KWO_MainProgram; }

PROBLK *KWO_ProgramBlockAlloc(void) {
  auto *rec = static_cast<PROBLK *>(
      KWO_LinkNodeAlloc(&g_problk_pool, 25, sizeof(PROBLK), "PROBLK", MSG_LONGJMP, nullptr));
  std::memset(rec, 0, sizeof(PROBLK));
  return rec;
}

// Starts the record over in its present buffers. PROBLK_F_OWNBUF has to survive, or the buffers
// would leak at the next resize or free.
void KWO_ProgramBlockInit(PROBLK *rec) {
  rec->first_line = -1;
  rec->last_line_file = -1;
  rec->flags &= PROBLK_F_OWNBUF;
  rec->code_len = 0;
  rec->stack_need = 0;
  rec->stmt_stack_need = 0;
  rec->loop_chain = 0;
  rec->loop_count = 0;
  rec->pos = rec->code;
  rec->mtime = 0;
}

// Code and data live in two buffers of their own, so that growing the data
// area (a variable added by a statement typed while the routine is stopped)
// never moves code that frames are executing.
int KWO_ProgramBlockResize(PROBLK *rec, int32_t code_size, int32_t data_size, const char *use, int action,
                           KWO_MSG_ERRSTATE *errstate) {
  // While the record compiles into an external code area, only its data
  // buffer changes; its own code is kept aside.
  const bool swapped = g_swap.rec == rec;
  UCHAR *old_code = swapped ? g_swap.own_code : rec->code;
  int32_t old_code_size = swapped ? g_swap.own_code_size : rec->code_size;
  int32_t old_code_len = swapped ? g_swap.own_code_len : rec->code_len;
  UCHAR *old_pos = swapped ? g_swap.own_pos : rec->pos;
  uint32_t old_flags = swapped ? g_swap.own_flags : rec->flags;
  const bool own = old_flags & PROBLK_F_OWNBUF;
  if (swapped && own) code_size = old_code_size;
  if (code_size < 0 || data_size < 0) return 0;
  // A record without PROBLK_F_OWNBUF, such as the copy made by KWO_ProgramBlockSave, gets both
  // buffers anew even at equal sizes, since its pointers belong to another record.
  const bool new_code = !own || code_size != old_code_size;
  const bool new_data = !own || data_size != rec->data_size || !rec->data_end;
  if (!new_code && !new_data) return 1;

  UCHAR *cbuf = old_code;
  if (new_code) {
    cbuf = static_cast<UCHAR *>(KWO_MemAllocErrstate((KWO_UMEMINT)(code_size > 8 ? code_size : 8),
                                                     use ? use : "routine code buffer", action, errstate));
    if (!cbuf) return 0;
    std::memset(cbuf, 0, (size_t)(code_size > 8 ? code_size : 8));
    if (old_code) {
      int32_t n = (old_pos == old_code || !old_pos) ? old_code_size : old_code_len;
      if (n > code_size) n = code_size;
      if (n > 0) std::memcpy(cbuf, old_code, (size_t)n);
    }
  }
  UCHAR *dend = rec->data_end;
  if (new_data) {
    // The start of the buffer is not stored but found again as data_end minus the larger of
    // data_size and 8, so this minimum must agree with the one used where the buffer is freed.
    int32_t alloc = data_size > 8 ? data_size : 8;
    auto *dbuf = static_cast<UCHAR *>(KWO_MemAllocErrstate((KWO_UMEMINT)alloc, "routine data buffer", action, errstate));
    if (!dbuf) {
      if (new_code) KWO_MemFree(cbuf);
      return 0;
    }
    std::memset(dbuf, 0, (size_t)alloc);
    dend = dbuf + alloc;
    // Data sits at the end of the buffer and keeps its distance from data_end. Growing from 100 to
    // 388 bytes with data_len 40, the last 40 bytes go to offsets 348 to 387.
    int32_t dl = rec->data_len < data_size ? rec->data_len : data_size;
    if (rec->data_end && dl > 0) std::memcpy(dend - dl, rec->data_end - dl, (size_t)dl);
  }
  if (own) {
    if (new_code && old_code) KWO_MemFree(old_code);
    if (new_data && rec->data_end) KWO_MemFree(rec->data_end - (rec->data_size > 8 ? rec->data_size : 8));
  } else if (!new_data) {
    // not owned before: the data area was copied above (new_data is set)
  }
  UCHAR *new_pos = (old_pos && old_code) ? cbuf + (old_pos - old_code) : cbuf;
  rec->data_size = data_size;
  rec->data_end = dend;
  if (swapped) {
    g_swap.own_code = cbuf;
    g_swap.own_code_size = code_size;
    g_swap.own_pos = new_pos;
    g_swap.own_flags |= PROBLK_F_OWNBUF;
  } else {
    rec->code = cbuf;
    rec->code_size = code_size;
    rec->pos = new_pos;
  }
  rec->flags |= PROBLK_F_OWNBUF;
  return 1;
}

static void free_buffers(PROBLK *rec) {
  release_retired();
  if (rec->flags & PROBLK_F_OWNBUF) {
    UCHAR *data = rec->data_end ? rec->data_end - (rec->data_size > 8 ? rec->data_size : 8) : nullptr;
    if (routine_running(rec)) {
      g_retired.push_back({rec, rec->code, data});
    } else {
      if (rec->code) KWO_MemFree(rec->code);
      if (data) KWO_MemFree(data);
    }
  }
  rec->code = nullptr;
  rec->data_end = nullptr;
  rec->flags &= ~PROBLK_F_OWNBUF;
}

// The main program's record is static and not from the pool, so it is passed over like null.
void KWO_ProgramBlockFree(PROBLK *rec) {
  if (!rec || rec == &KWO_MainProgram) return;
  kwo_method_cache_invalidate();
  free_buffers(rec);
  KWO_LinkNodeFree(&g_problk_pool, rec, sizeof(PROBLK));
}

const char *KWO_ProgramBlockSourceName(PROBLK *rec) {
  // first_line is a byte offset into the code. The string pointer at offset 8 must lie inside the
  // code too: with first_line 32, code_len has to be at least 48.
  if (!rec || !rec->code || rec->first_line < 0 || rec->first_line + 16 > rec->code_len) return nullptr;
  const UCHAR *lf = rec->code + rec->first_line;
  if (lf[0] != OP_LINE_FILE && lf[0] != OP_LINE_FILE_BREAK) return nullptr;
  auto *s = static_cast<KWO_STRING *>(kwo_code_ptr(lf, 8));
  return (s && s->slen > 0) ? s->s : nullptr;
}

int KWO_ProgramBlockSave(PROBLK *rec, int keep) {
  kwo_method_cache_invalidate();
  const bool is_fn = rec->flags & PROBLK_F_FUNCTION;
  KWO_RBTREE *tree = is_fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
  auto *existing = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(tree, rec->name));
  // With keep, a compiled version already in the tree wins and the new record is freed. The caller
  // must not use rec after either result unless it is the tree's own record.
  if (keep && existing && existing != rec && existing->code) {
    KWO_ProgramBlockFree(rec);
    return 0;
  }

  PROBLK *target = existing ? existing : (rec->flags & PROBLK_F_OWNBUF) ? nullptr : nullptr;
  bool inserted = false;
  // The tree's record keeps its address, which frames and the tree hold; only its contents and
  // buffers are replaced.
  if (existing && existing != rec) free_buffers(existing);
  if (!target) {
    target = KWO_ProgramBlockAlloc();
    inserted = true;
  }
  if (target != rec) {
    *target = *rec;
    target->flags &= ~PROBLK_F_OWNBUF;  // the copy gets buffers of its own below
  }
  // Rounds up to a multiple of 8: 13 becomes 20 & ~7 = 16.
  int32_t code_len = (target->code_len + 7) & ~7;
  KWO_ProgramBlockResize(target, code_len, target->data_size + 288, "saving new procedure", MSG_LONGJMP, nullptr);
  target->pos = target->code;
  target->flags &= ~PROBLK_F_ACTIVE;
  if (inserted) {
    KWO_RBtreeInsert_ID(tree, target->name, target, nullptr, MSG_LONGJMP, nullptr);
    KWO_UicbNewKWORoutine(target->name, 0, is_fn ? 1 : 0);
  }
  const char *src = KWO_ProgramBlockSourceName(target);
  struct stat st;
  target->mtime = (src && stat(src, &st) == 0) ? (int64_t)st.st_mtime : 0;
  KWO_DebugBreakpointsAttach(target);
  // The compiler's working record has been copied: it goes with its buffers.
  if (target != rec) KWO_ProgramBlockFree(rec);
  return 1;
}

// Functions are searched before procedures, and a record without code counts as missing. The path
// is a pointer into the routine's own string, not a copy.
int KWO_RoutineSourceLocation(const char *name, const char **path, int *line) {
  if (path) *path = nullptr;
  if (line) *line = 0;
  if (!name || !*name) return 0;
  KWO_IDENT *id = KWO_IdentHash(name, (int)std::strlen(name), KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  if (!id) return 0;
  auto *rec = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
  if (!rec || !rec->code) rec = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
  if (!rec || !rec->code) return 0;
  const char *src = KWO_ProgramBlockSourceName(rec);
  if (!src) return 0;
  if (path) *path = src;
  if (line) *line = kwo_code_u16(rec->code + rec->first_line, 2);
  return 1;
}

// Returns the offset of the next instruction, not a length: an 8-byte instruction at offset 24
// gives 32. A walk ends at 0, which stands for the end as well as for bad code. The offset must be
// the start of an instruction.
int instruction_length(PROBLK *rec, int offset) {
  if (!rec || !rec->code || offset < 0) return 0;
  const UCHAR *p = rec->code + offset;
  int op = p[0];
  if (op < 1 || op >= KWO_NUM_OPCODES) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "bad op code in instruction_length()");
    return 0;
  }
  if (op == OP_END) return 0;
  int len = KWO_InstructionLength(p);
  if (len <= 0) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "unexpected 0 op code length in instruction_length()");
    return 0;
  }
  return offset + len;
}

}  // extern "C"
