// The transfer engine: one driver behind PRINT, PRINTF, READ, READF, READS and
// STRING. It validates the unit and the arguments, sets up the process-wide
// transfer state, walks the arguments (structures tag by tag) and hands each
// plain value to the engine of the request. Records move only through the
// request's two callbacks.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kwo/registry.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "runtime/depth_guard.h"
#include "runtime/longjump.h"
#include "strings/io_internal.h"
#include "strings/strroutines_int.h"
#include "strings/unformio_int.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/operators.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"

extern "C" {
// The record buffer shared by all transfers. A null start means not yet allocated; the block is 3
// bytes longer than capacity, so a closing null fits behind a full record.
KWO_IOBUF KWO_IOBuffer = {nullptr, 0, nullptr, nullptr, 0};
KWO_IOBUF KWO_IOScratch = {nullptr, 0, nullptr, nullptr, 0};
}

namespace kwo_io {

// One state for the whole process. A transfer zeroes it at its start, so a nested transfer must
// save and restore it, as write_prompt_value does.
State g_state;

namespace {

const KWO_MEMINT kIOBufSize = 32768;
const KWO_MEMINT kScratchSize = 512;
const KWO_MEMINT kBufMax = 2147483647;

void engine_unformatted() { kwo_unf::run_engine(KWO_IO_ENGINE(g_state.flags)); }

void engine_format() {
  if (g_state.flags & KWO_IO_F_OUT)
    KWO_FmtOutput();
  else
    KWO_FmtInput();
}

void run_engine() {
  // 4 reads and 5 writes free format, 6 and 7 use an explicit format, and the remaining numbers go
  // to the unformatted engine.
  switch (KWO_IO_ENGINE(g_state.flags)) {
    case 4:
      io_read_def_form();
      break;
    case 5:
      io_write_def_form();
      break;
    case 6:
    case 7:
      engine_format();
      break;
    default:
      engine_unformatted();
      break;
  }
}

bool contains_heap_refs(KWO_VARIABLE *v) {
  if (v->type == TYP_POINTER || v->type == TYP_OBJREF) return true;
  if (v->type != TYP_STRUCT) return false;
  KWO_STRUCTDEF *d = v->value.s.sdef;
  for (int i = 0; i < d->ntags; i++)
    if (contains_heap_refs(&d->tags[i].var)) return true;
  return false;
}

void ensure_buf(KWO_IOBUF *b, KWO_MEMINT cap, const char *use, int action) {
  if (b->start) return;
  auto *p = static_cast<char *>(KWO_MemAllocErrstate((KWO_UMEMINT)(cap + 3), use, action, nullptr));
  if (!p) return;
  b->start = b->cur = p;
  b->capacity = cap;
  b->end = p + cap;
  b->len = 0;
}

}  // namespace

// Appends at len and moves cur to the new end. The buffer grows with its content kept, so a record
// may exceed the unit's width; wrapping is decided by the callers.
void put(const char *text, KWO_MEMINT len) {
  KWO_IOBUF *b = &KWO_IOBuffer;
  if (!b->start) KWO_IOBufInit();
  if (b->len + len > b->capacity)
    KWO_IOBufGrow(b, b->len + len, 1, nullptr, "to resize output buffer", MSG_IO_LONGJMP, nullptr);
  memcpy(b->start + b->len, text, (size_t)len);
  b->len += len;
  b->cur = b->start + b->len;
}

// The line feed becomes part of the record, so a callback sees it as the last character and can
// treat it apart. record_emitted then tells later arrays to start on a fresh record and the driver
// that no empty record is owed.
void end_record() {
  KWO_IOBUF *b = &KWO_IOBuffer;
  if (g_state.newline) put("\n", 1);
  b->start[b->len] = 0;
  g_state.out_cb(b, g_state.out_data);
  b->len = 0;
  b->cur = b->start;
  g_state.record_emitted = true;
}

// Unread text of the old record is dropped. The callback gets elt_index so that, on failure, it
// can clear the item from that element on before its message jumps away.
void read_record(KWO_MEMINT elt_index) {
  KWO_IOBUF *b = &KWO_IOBuffer;
  b->len = 0;
  b->cur = b->start;
  g_state.in_cb(b, g_state.in_data, elt_index);
  g_state.record_read = true;
}

const char *unit_file_name() { return g_state.u ? g_state.u->name : ""; }

}  // namespace kwo_io

using namespace kwo_io;

extern "C" {

// Makes room for at least needed characters and answers 1, or 0 when the size passes the limit or
// memory runs out and the message returns. With keep the content survives; without it only the
// offsets do. len is never changed.
int KWO_IOBufGrow(KWO_IOBUF *buf, KWO_MEMINT needed, int keep, char **move_ptr, const char *use, int action,
                  KWO_MSG_ERRSTATE *errstate) {
  // A size the buffer already holds is granted first: a buffer grown to the
  // limit by one huge record keeps serving every later transfer.
  if (needed <= buf->capacity && buf->start) return 1;
  if (needed > kBufMax || buf->capacity > kBufMax - 1) {
    KWO_MessageSyscode2(KWO_M_IO_BUFTOOBIG, 0, 0, action, errstate, (KWO_LONG64)kBufMax);
    return 0;
  }
  // Doubling keeps repeated appends cheap: from 32768, a need of 100000 gives 65536 and then
  // 131072.
  KWO_MEMINT cap = buf->capacity > 0 ? buf->capacity : 1;
  do {
    cap *= 2;
  } while (cap < needed);
  if (cap > kBufMax) cap = kBufMax;
  // Positions are taken as offsets before the block moves, since the old addresses mean nothing
  // afterwards.
  KWO_MEMINT cur_off = buf->cur && buf->start ? buf->cur - buf->start : 0;
  KWO_MEMINT mv_off = (move_ptr && *move_ptr && buf->start) ? *move_ptr - buf->start : -1;
  char *p;
  if (keep && buf->start) {
    p = static_cast<char *>(KWO_MemReallocErrstate(buf->start, (KWO_UMEMINT)(cap + 3), use, action, errstate));
    if (!p) return 0;
  } else {
    // The new block is obtained before the old one is freed, so a failure leaves the old buffer
    // usable.
    p = static_cast<char *>(KWO_MemAllocErrstate((KWO_UMEMINT)(cap + 3), use, action, errstate));
    if (!p) return 0;
    if (buf->start) KWO_MemFree(buf->start);
  }
  buf->start = p;
  buf->capacity = cap;
  buf->end = p + cap;
  buf->cur = p + cur_off;
  if (mv_off >= 0) *move_ptr = p + mv_off;
  return 1;
}

void KWO_IOBufInit(void) {
  ensure_buf(&KWO_IOBuffer, kIOBufSize, "unable to allocate I/O buffer", MSG_EXIT);
  ensure_buf(&KWO_IOScratch, kScratchSize, "unable to allocate formatted I/O scratch buffer", MSG_EXIT);
}

// Brings both buffers back to their starting size after a large record. A replaced buffer loses
// its pending text and positions, so this must not run during a transfer. If no new block can be
// had, the grown buffer stays in use.
void KWO_IOBufReset(void) {
  struct {
    KWO_IOBUF *b;
    KWO_MEMINT cap;
    const char *use;
  } bufs[2] = {{&KWO_IOBuffer, kIOBufSize, "unable to reset I/O buffer"},
               {&KWO_IOScratch, kScratchSize, "unable to reset formatted I/O scratch buffer"}};
  for (auto &e : bufs) {
    if (e.b->start && e.b->capacity == e.cap) continue;
    auto *p = static_cast<char *>(KWO_MemAllocErrstate((KWO_UMEMINT)(e.cap + 3), e.use, MSG_RET, nullptr));
    if (!p) continue;
    if (e.b->start) KWO_MemFree(e.b->start);
    e.b->start = e.b->cur = p;
    e.b->capacity = e.cap;
    e.b->end = p + e.cap;
    e.b->len = 0;
  }
}

// Answers how many plain items the engines will be given; per_elt receives the values in one
// element of a structure. Two elements of a structure with a scalar and a 3-element vector give
// (1+1)*2 = 4 items and per_elt 4, which the caller multiplies by 2.
KWO_MEMINT KWO_IOCountLeaves(KWO_VARIABLE *var, KWO_MEMINT *per_elt) {
  if (var->type != TYP_STRUCT) {
    if (per_elt) *per_elt = (var->flags & VAR_ARRAY) ? var->value.arr->n_elts : 1;
    return 1;
  }
  KWO_STRUCTDEF *d = var->value.s.sdef;
  // Counted before any transfer: a nesting too deep fails here, and the
  // transfer's own walk through the tags stays within the bound.
  kwo::WalkLevel level("structure", d);
  KWO_MEMINT leaves = 0, values = 0;
  for (int i = 0; i < d->ntags; i++) {
    KWO_MEMINT pe = 0;
    // A structure tag's count already covers all of its elements.
    leaves += KWO_IOCountLeaves(&d->tags[i].var, &pe);
    values += d->tags[i].var.type == TYP_STRUCT ? pe * d->tags[i].var.value.s.arr->n_elts : pe;
  }
  if (per_elt) *per_elt = values;
  KWO_MEMINT n = var->value.s.arr->n_elts;
  return leaves * n;
}

// Gives the unread rest of an input item defined values, null strings or zero bytes, before an
// error jumps away. It does nothing for output or while no item is current.
void KWO_IOClearItemRest(KWO_MEMINT elt_index) {
  State &s = g_state;
  if (!s.var || !(s.flags & KWO_IO_F_INPUT)) return;
  for (KWO_MEMINT i = elt_index; i < s.n_elts; i++) {
    UCHAR *p = s.data + i * s.elt_size;
    if (s.var->type == TYP_STRING) {
      // A string that does not own its text is emptied as well.
      KWO_StrDelete(reinterpret_cast<KWO_STRING *>(p), 1);
      *reinterpret_cast<KWO_STRING *>(p) = KWO_STRING{0, 0, nullptr};
    } else
      memset(p, 0, (size_t)s.elt_size);
  }
}

void KWO_IOEndRecord(void) { end_record(); }

static void put_blanks(KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; i++) put(" ", 1);
}

// Writes one brace of default-format structure output.
static void put_brace(const char *b) {
  if (KWO_IOBuffer.len > 0 && KWO_IOBuffer.len + 1 > g_state.width) end_record();
  put(b, 1);
}

// Takes a structure apart by calling itself for each tag, and hands a plain value to the engine
// through g_state. data is null for an argument, which then uses its own storage; a tag's variable
// only describes its layout, so its address must be passed in.
void KWO_IOTransferItem(KWO_VARIABLE *var, UCHAR *data, int level) {
  State &s = g_state;
  if (var->type == TYP_STRUCT) {
    KWO_STRUCTDEF *def = var->value.s.sdef;
    KWO_ARRAY *a = var->value.s.arr;
    if (!data) data = a->data;
    KWO_MEMINT n = a->n_elts;
    bool out = (s.flags & KWO_IO_F_OUT) != 0;
    bool def_out = out && KWO_IO_ENGINE(s.flags) == 5;
    bool saved = s.writing_struct;
    s.writing_struct = true;
    if (def_out && s.implied) {
      bool arr = level == 0 ? (var->flags & VAR_ARRAY) && n > 1 : n > 1;
      int lvl = arr ? level + 1 : level;
      if (arr) {
        put("[", 1);
        end_record();
      }
      for (KWO_MEMINT e = 0; e < n; e++) {
        UCHAR *ed = data + e * def->length;
        // A brace that starts a record is indented; after a tag name the record already holds text
        // and the brace follows on the same line.
        if (KWO_IOBuffer.len == 0) put_blanks(4 * lvl);
        put("{", 1);
        end_record();
        for (int t = 0; t < def->ntags; t++) {
          put_blanks(4 * lvl + 4);
          put("\"", 1);
          put(def->tags[t].id->name);
          put("\": ", 3);
          // Without this reset io_write_def_form would end the record before a member array and
          // part it from its name.
          s.record_emitted = false;
          KWO_IOTransferItem(&def->tags[t].var, ed + def->tags[t].offset, lvl + 1);
          if (t < def->ntags - 1) put(",", 1);
          end_record();
        }
        put_blanks(4 * lvl);
        put("}", 1);
        if (arr) {
          if (e < n - 1) put(",", 1);
          end_record();
        }
      }
      // The record is left open after the closing bracket, so the caller can add a comma or end
      // it.
      if (arr) {
        put_blanks(4 * level);
        put("]", 1);
      }
    } else {
      for (KWO_MEMINT e = 0; e < n; e++) {
        UCHAR *ed = data + e * def->length;
        if (def_out) put_brace("{");
        for (int t = 0; t < def->ntags; t++) {
          if (KWO_BailOut(0)) break;
          KWO_IOTransferItem(&def->tags[t].var, ed + def->tags[t].offset, level + 1);
        }
        if (def_out) put_brace("}");
      }
    }
    s.writing_struct = saved;
    return;
  }
  s.var = var;
  s.level = level;
  if (var->type == TYP_UNDEFINED && level == 0 && (s.flags & KWO_IO_F_INPUT) && !(var->flags & VAR_NULL)) {
    // An undefined variable is read as a FLOAT scalar.
    var->type = TYP_FLOAT;
    var->value.f = 0.0f;
  }
  if (var->flags & VAR_ARRAY) {
    KWO_ARRAY *a = var->value.arr;
    s.data = data ? data : a->data;
    s.elt_size = a->elt_len;
    s.n_elts = a->n_elts;
  } else {
    s.data = data ? data : reinterpret_cast<UCHAR *>(&var->value);
    s.elt_size = KWO_TypeSizeFunc(var->type);
    s.n_elts = 1;
  }
  // Counted down before the engine runs, so leaves_left is the number of items still to come and 0
  // on the last one.
  s.leaves_left--;
  run_engine();
  if (level == 0 && var->type == TYP_STRING && !(var->flags & VAR_ARRAY) &&
      (var->value.str.stype & KWO_STRING_DYNAMIC))
    var->flags |= VAR_DYNAMIC;
}

// Writes an expression argument of terminal input as a prompt (default
// format, no line feed) through a transfer of its own; the running
// transfer's state and record are kept aside meanwhile.
static void write_prompt_value(KWO_VARIABLE *v) {
  State saved = g_state;
  std::string rec(KWO_IOBuffer.start, (size_t)KWO_IOBuffer.len);
  KWO_IOBuffer.len = 0;
  KWO_IOBuffer.cur = KWO_IOBuffer.start;
  KWO_IO_REQUEST r;
  memset(&r, 0, sizeof r);
  r.argc = 1;
  r.argv = &v;
  r.unit = -1;
  r.flags = KWO_IO_FLAGS_PRINT | KWO_IO_F_NO_NEWLINE;
  r.out_cb = KWO_IOWriteRecordUnit;
  r.rethrow = 1;
  KWO_IOTransfer(&r);
  // The inner transfer replaced the flags, callbacks and item of the read in progress; without
  // this copy the driver would go on with those of the prompt.
  g_state = saved;
  KWO_IOBuffer.len = 0;
  KWO_IOBuffer.cur = KWO_IOBuffer.start;
}

// Output to a socket or a pipe goes out at the end of every transfer.
static void flush_stream_unit(Unit *u, bool in_mem) {
  if (in_mem || !u->stream || !(u->flags & (KWO_UF_SOCKET | KWO_UF_PIPE)) || !u->writable) return;
  KWO_MSG_ERRSTATE err{};
  KWO_SFileFlush(u->stream, MSG_SUPPRESS, &err);
}

// Checks the unit, counts the items, fills g_state, makes the refusals, and only then moves data.
// Answers 1 on success; an error during the data phase is thrown on when rethrow is set and
// answered with 0 otherwise.
int KWO_IOTransfer(KWO_IO_REQUEST *req) {
  State &s = g_state;
  if (!KWO_IOBuffer.start) KWO_IOBufInit();
  uint32_t flags = req->flags;
  bool input = (flags & KWO_IO_F_INPUT) != 0;
  bool in_mem = (flags & KWO_IO_F_IN_MEMORY) != 0;
  // In-memory requests skip the check of the unit's status, but the unit is still looked up
  // because the record width comes from it.
  if (!in_mem) KWO_FileEnsureStatus(MSG_IO_LONGJMP, req->unit, KWO_FE_OPEN | (input ? KWO_FE_READ : KWO_FE_WRITE));
  Unit *u = unit_find(req->unit);
  if (!u) KWO_Message(KWO_M_FILE_NOTOPEN, MSG_IO_LONGJMP, req->unit);
  KWO_MEMINT leaves = 0, values = 0;
  for (int i = 0; i < req->argc; i++) {
    KWO_MEMINT pe = 0;
    // Counting comes before the state is zeroed, so a structure nested too deep is refused with
    // the previous state intact.
    leaves += KWO_IOCountLeaves(req->argv[i], &pe);
    KWO_VARIABLE *a = req->argv[i];
    values += a->type == TYP_STRUCT ? pe * a->value.s.arr->n_elts : pe;
  }
  memset(&s, 0, sizeof s);
  s.flags = flags;
  s.leaves_left = leaves;
  s.values = values;
  s.unit = req->unit;
  s.u = u;
  s.tty = u->tty && !in_mem;
  s.width = s.tty ? terminal_columns() : u->width;
  s.in_cb = req->in_cb;
  s.in_data = req->in_data;
  s.out_cb = req->out_cb;
  s.out_data = req->out_data;
  s.prompt = req->prompt;
  s.newline = !(flags & KWO_IO_F_NO_NEWLINE);
  s.stdio_non_finite = req->stdio_non_finite != 0;
  s.implied = req->implied_print != 0;
  // format is never null for the engines. The text is not copied, so the request's string has to
  // last for the whole transfer.
  s.format = req->format ? req->format : "";
  s.cal = req->cal;
  KWO_IOBuffer.len = 0;
  KWO_IOBuffer.cur = KWO_IOBuffer.start;
  KWO_IOBufGrow(&KWO_IOBuffer, s.width + 1, 0, nullptr, "to resize Input/Output buffer", MSG_IO_LONGJMP, nullptr);
  KWO_IOBuffer.len = 0;
  KWO_IOBuffer.cur = KWO_IOBuffer.start;
  if (!in_mem && (u->tty || u->gui)) KWO_UicbRlineInterruptWarn();

  // Refusals.
  bool text = (flags & KWO_IO_F_TEXT) != 0;
  // These checks stand outside the try block, so their errors reach the caller even when rethrow
  // is 0.
  if ((flags & KWO_IO_F_UNFORMATTED) && u->gui)
    KWO_MessageFileError(KWO_M_FILE_CNTUNFORMIO, u->number, u->name, MSG_IO_LONGJMP);
  if (text && (u->xdr || u->f77) && !in_mem) {
    char fname[KWO_MSG_FILENAME_BUFLEN];
    KWO_MessageFileName(KWO_M_FILE_CNTFORMIO, u->number, u->name, fname);
    KWO_Message(KWO_M_FILE_CNTFORMIO, MSG_IO_LONGJMP, u->xdr ? "XDR" : "FORTRAN Unix f77 unformatted", fname);
  }
  bool default_out = KWO_IO_ENGINE(flags) == 5;
  // Heap references are refused inside structures as well, except in free-format output, which
  // prints their names, and on units marked save_restore.
  if (!u->save_restore && !default_out)
    for (int i = 0; i < req->argc; i++)
      if (contains_heap_refs(req->argv[i]))
        KWO_VarTypeError(req->argv[i], (1 << TYP_POINTER) | (1 << TYP_OBJREF), 1, 0, 0);

  int result = 1;
  bool gui_log = u->gui && !in_mem;
  // The unit's transfer counter follows the transfer, also when it fails.
  struct CountKeeper {
    Unit *u;
    bool in_mem;
    // Runs on each way out, including a throw, and reads the count from g_state at that moment.
    ~CountKeeper() {
      if (!in_mem && u->rec) u->rec->transfer_count = g_state.transfer_count;
    }
  } keep_count{u, in_mem};
  if (!in_mem) u->rec->transfer_count = 0;
  if (gui_log) KWO_UicbUpdateLog(0);
  try {
    if (flags & KWO_IO_F_EXPLICIT) {
      if (input)
        for (int i = 0; i < req->argc; i++)
          if (req->argv[i]->flags & (VAR_CONSTANT | VAR_TEMPORARY))
            KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_IO_LONGJMP, KWO_VarName(req->argv[i]));
      // The format engine runs once before the arguments; a null var marks that no item is
      // current, and KWO_IOClearItemRest tests for it.
      s.var = nullptr;
      engine_format();
    }
    s.transfer_count = 0;
    for (int i = 0; i < req->argc; i++) {
      if (KWO_BailOut(0)) break;
      KWO_VARIABLE *v = req->argv[i];
      if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_IO_LONGJMP);
      bool expr = (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) != 0;
      // For READ,'Name',x on a terminal the constant is written as a prompt and then skipped. On
      // other units it is skipped silently. With a PROMPT value or another engine an expression is
      // refused.
      if (input && expr && !(flags & KWO_IO_F_NO_PROMPT)) {
        if (KWO_IO_ENGINE(flags) == 4 && !req->prompt) {
          if (u->tty || u->gui || u->number == 0) {
            write_prompt_value(v);
            // Set after write_prompt_value, which puts the saved state back and would undo it; the
            // record callback then shows no second prompt.
            s.prompt_written = true;
          }
          continue;
        }
        KWO_MessageVE_NOEXPR(v, MSG_IO_LONGJMP);
      }
      KWO_IOTransferItem(v, nullptr, 0);
      // Implied print puts a scalar argument on a record of its own; the last one is ended by the
      // test below.
      if (s.implied && !(flags & KWO_IO_F_INPUT) && !(v->flags & VAR_ARRAY) && i < req->argc - 1) end_record();
    }
    // Ends the pending record. PRINT without arguments has emitted none, so it still writes an
    // empty line, while with the line feed turned off an empty record is not written.
    if (!input && text && (KWO_IOBuffer.len > 0 || !s.record_emitted)) {
      if (s.newline || KWO_IOBuffer.len > 0) end_record();
    }
  } catch (kwo::LongJump &) {
    flush_stream_unit(u, in_mem);
    if (gui_log) KWO_UicbUpdateLog(1);
    if (flags & KWO_IO_F_EXPLICIT) KWO_IOTransferReleaseTemp();
    if (req->rethrow) throw;
    result = 0;
  }
  if (result) flush_stream_unit(u, in_mem);
  if (gui_log && result) KWO_UicbUpdateLog(1);
  if (flags & KWO_IO_F_EXPLICIT) KWO_IOTransferReleaseTemp();
  return result;
}

// ---- standard callbacks ----

// Error state of the record transfers on file units (the stream clears its
// code on every call).
static KWO_MSG_ERRSTATE g_record_err;

// Takes its unit from g_state; data is not used. Terminal text goes to KWO_Tout and the rest to
// the unit's stream, and the buffer is left empty for the next record.
void KWO_IOWriteRecordUnit(KWO_IOBUF *buf, KWO_ULONG64 data) {
  KWO_MEMINT len = buf->len;
  buf->start[len] = 0;
  bool lf = len > 0 && buf->start[len - 1] == '\n';
  // KWO_Tout gets the line end as a flag and the journal gets the bare text, so the line feed
  // comes off here and is put back for files.
  if (lf) buf->start[--len] = 0;
  int unit = g_state.unit;
  Unit *u = g_state.u ? g_state.u : unit_find(unit);
  if (unit == -1 && KWO_JournalUnit) KWO_JournalOutput(buf->start);
  // Negative units, units without a stream and paged terminals count as terminal output; unit -2
  // goes to standard error.
  if (unit < 0 || !u || !u->stream || (u->tty && u->more)) {
    uint32_t fl = (lf ? KWO_TOUT_F_NLPOST : 0) | (unit == -2 ? KWO_TOUT_F_STDERR : 0) |
                  ((u && u->more) ? KWO_TOUT_F_MORE : 0);
    KWO_Tout(fl, buf->start, (uint32_t)len);
  } else {
    // Files: the record with its line end, through the unit's stream.
    if (lf) buf->start[len++] = '\n';
    if (len > 0) {
      KWO_MSG_ERRSTATE &err = g_record_err;
      KWO_MEMINT done = KWO_SFileWrite(buf->start, 1, len, u->stream, MSG_SUPPRESS, &err);
      // A short write is an error, except on a terminal. The buffer is emptied first because
      // neither message returns, and a recorded stream error is preferred to the general one.
      if (done < len && !u->tty) {
        buf->len = 0;
        buf->cur = buf->start;
        if (err.global_code)
          KWO_MessageThrowErrstate(MSG_IO_LONGJMP, &err);
        else
          KWO_MessageFileError(KWO_M_FILE_WRITERR, unit, u->name, MSG_IO_LONGJMP);
      }
    }
  }
  buf->len = 0;
  buf->cur = buf->start;
}

// Unit 0 reads through the line editor, the others from their stream. Each failure first clears
// the rest of the item and then raises its message, which does not return.
void KWO_IOReadRecordUnit(KWO_IOBUF *buf, KWO_ULONG64 data, KWO_MEMINT elt_index) {
  int unit = g_state.unit;
  Unit *u = g_state.u ? g_state.u : unit_find(unit);
  if (unit != 0) {
    if (!u || !u->stream) {
      KWO_IOClearItemRest(elt_index);
      KWO_MessageFileError(KWO_M_FILE_NOREAD, unit, u ? u->name : "", MSG_IO_LONGJMP);
    }
    KWO_MSG_ERRSTATE &err = g_record_err;
    // A last line without its end is a record; the end of the input is
    // recorded by the stream, any other failure without a record is a read error.
    KWO_MEMINT n = KWO_SFileReadLine(nullptr, 0, buf, 1, u->stream, MSG_SUPPRESS, &err);
    if (n < 0) {
      KWO_IOClearItemRest(elt_index);
      if (err.global_code) KWO_MessageThrowErrstate(MSG_IO_LONGJMP, &err);
      KWO_MessageFileError(KWO_M_FILE_READERR, unit, u->name, MSG_IO_LONGJMP);
    }
    buf->len = n;
    buf->cur = buf->start;
    return;
  }
  const char *prompt;
  std::string ptext;
  // A prompt already written as an expression leaves none to show; next comes the PROMPT text,
  // which may be empty, and last the default.
  if (g_state.prompt_written) {
    prompt = "";
  } else if (g_state.prompt) {
    ptext = g_state.prompt->slen ? g_state.prompt->s : "";
    prompt = ptext.c_str();
  } else {
    prompt = ": ";
  }
  static char line[32769];
  if (!KWO_RlineReadLine(line, (int)sizeof line, nullptr, prompt, KWO_RLINE_OPT_NOSAVE | KWO_RLINE_OPT_READ)) {
    KWO_IOClearItemRest(elt_index);
    KWO_MessageFileError(KWO_M_FILE_EOF, unit, u ? u->name : "", MSG_IO_LONGJMP);
  }
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  if ((KWO_MEMINT)n > buf->capacity)
    KWO_IOBufGrow(buf, (KWO_MEMINT)n, 0, nullptr, "to resize input buffer", MSG_IO_LONGJMP, nullptr);
  memcpy(buf->start, line, n);
  buf->start[n] = 0;
  buf->len = (KWO_MEMINT)n;
  buf->cur = buf->start;
}

}  // extern "C"

namespace {

// Records of READS: the elements of a STRING value.
struct StringSource {
  // Borrowed from the converted source value, which has to outlive the transfer.
  KWO_STRING *strs;
  KWO_MEMINT n;
  KWO_MEMINT next;
  KWO_VARIABLE *named;
};

// Records of STRING: collected texts.
struct StringSink {
  std::vector<std::string> recs;
  bool newline;
};

// The print form of objects: every scalar argument that is an object of a
// class inheriting the overloading base is replaced, for one transfer, by a
// temporary holding what its _OVERLOADPRINT method returns (with IMPLIED_PRINT
// _OVERLOADIMPLIEDPRINT, given the variable's name). The argument vector
// handed in is the caller's own copy; the temporaries are freed when the
// transfer is over, also after an error.
struct ObjectPrintForms {
  std::vector<KWO_VARIABLE *> args;
  std::vector<KWO_VARIABLE *> temps;

  // Runs the methods before the transfer starts. Their results replace the objects in args only,
  // and each result is listed in temps for the destructor.
  ObjectPrintForms(int argc, KWO_VARIABLE *argv[], bool implied) : args(argv, argv + argc) {
    for (auto &a : args) {
      if (a->type != TYP_OBJREF || (a->flags & VAR_NOT_SCALAR) || !KWO_ObjHasOverloads(a)) continue;
      KWO_VARIABLE *res = KWO_Gettmp();
      temps.push_back(res);
      if (implied) {
        const char *name = (a->flags & (VAR_CONSTANT | VAR_TEMPORARY)) ? "<Expression>" : KWO_VarName(a);
        KWO_VARIABLE *nm = KWO_StrToSTRING(name);
        temps.push_back(nm);
        KWO_OverloadCallMethod("_OVERLOADIMPLIEDPRINT", a, res, 1, &nm);
      } else {
        KWO_OverloadCallMethod("_OVERLOADPRINT", a, res, 0, nullptr);
      }
      a = res;
    }
  }
  ~ObjectPrintForms() {
    for (KWO_VARIABLE *t : temps) KWO_Deltmp(t);
  }
  ObjectPrintForms(const ObjectPrintForms &) = delete;
  ObjectPrintForms &operator=(const ObjectPrintForms &) = delete;
};

}  // namespace

extern "C" {

// data carries the address of the StringSource. Each call uses up one element, so READS sees an
// array element as a line; asking for one too many clears the rest of the item and fails.
void KWO_IOReadRecordStrings(KWO_IOBUF *buf, KWO_ULONG64 data, KWO_MEMINT elt_index) {
  auto *src = reinterpret_cast<StringSource *>((uintptr_t)data);
  if (src->next >= src->n) {
    KWO_IOClearItemRest(elt_index);
    KWO_Message(KWO_M_READS_EOF, MSG_IO_LONGJMP, KWO_VarName(src->named));
  }
  KWO_STRING *e = &src->strs[src->next++];
  KWO_MEMINT n = e->slen;
  if (n > buf->capacity) KWO_IOBufGrow(buf, n, 0, nullptr, "to resize input buffer", MSG_IO_LONGJMP, nullptr);
  if (n) memcpy(buf->start, e->s, (size_t)n);
  buf->start[n] = 0;
  buf->len = n;
  buf->cur = buf->start;
}

// data carries the address of the StringSink. The text is copied because the buffer is reused for
// the next record.
void KWO_IOWriteRecordStrings(KWO_IOBUF *buf, KWO_ULONG64 data) {
  auto *sink = reinterpret_cast<StringSink *>((uintptr_t)data);
  KWO_MEMINT len = buf->len;
  if (sink->newline && len > 1 && buf->start[len - 1] == '\n') len--;
  if (len > 2147483647) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_IO_LONGJMP, "STRING");
  sink->recs.emplace_back(buf->start, (size_t)len);
  buf->len = 0;
  buf->cur = buf->start;
}

// Result of STRING: a scalar for one record (or none), else a vector.
static KWO_VARIABLE *strings_result(const std::vector<std::string> &recs) {
  // The driver emits no record for empty output without a line feed, so an empty list stands for
  // an empty string.
  if (recs.size() <= 1) return KWO_StrToSTRING(recs.empty() ? "" : recs[0].c_str());
  KWO_VARIABLE *r;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)recs.size(), 0, &r));
  for (size_t i = 0; i < recs.size(); i++) KWO_StrStore(&s[i], recs[i].c_str());
  return r;
}

// The shortest format accepted has three characters, so the first two can be looked at. A text
// starting with '(' counts only for STRING; in PRINT and READ it is an ordinary argument.
static bool is_format_arg(KWO_VARIABLE *v, bool allow_paren) {
  if (v->type != TYP_STRING || (v->flags & VAR_ARRAY)) return false;
  const KWO_STRING &s = v->value.str;
  if (s.slen <= 2) return false;
  if (s.s[0] == '$' && s.s[1] == '(') return true;
  return allow_paren && s.s[0] == '(';
}

// print_level 0 converts, 1 prints as PRINT does and 2 as implied print. A format given by the
// caller wins over the print level; at level 0 a trailing string argument may also serve as the
// format. The records are collected in memory and returned as a string value.
KWO_VARIABLE *KWO_StringOutput(int argc, KWO_VARIABLE *argv[], const char *format, int print_level,
                               KWO_CAL_NAMES *names, int stdio_non_finite) {
  std::string fmt;
  if (format && *format) fmt = format;
  uint32_t flags;
  if (!fmt.empty()) {
    flags = KWO_IO_FLAGS_PRINT_FMT;
  } else if (print_level >= 1) {
    flags = KWO_IO_FLAGS_PRINT;
  } else {
    if (argc == 1) {
      KWO_VARIABLE *v = argv[0];
      KWO_VARIABLE *r = kwo_str::plain_string(v);
      if (r != v) return r;
      // Already a string: a copy of its own.
      if (!(v->flags & VAR_ARRAY)) return KWO_StrToSTRING(v->value.str.slen ? v->value.str.s : "");
      KWO_VARIABLE *t;
      char *d = KWO_MakeTempArray(TYP_STRING, v->value.arr->n_dim, v->value.arr->dim, 1, &t);
      // The copied descriptors still point to the source's texts; KWO_StrDup then gives each
      // element its own.
      memcpy(d, v->value.arr->data, (size_t)v->value.arr->arr_len);
      KWO_StrDup(reinterpret_cast<KWO_STRING *>(d), v->value.arr->n_elts);
      return t;
    }
    flags = KWO_IO_FLAGS_PRINT;
    if (argc > 1 && is_format_arg(argv[argc - 1], true)) {
      KWO_STRING &s = argv[argc - 1]->value.str;
      // The $ is dropped: $(I3) has 5 characters and leaves the 4 of (I3).
      fmt.assign(s.s[0] == '$' ? s.s + 1 : s.s, (size_t)(s.s[0] == '$' ? s.slen - 1 : s.slen));
      flags = KWO_IO_FLAGS_PRINT_FMT;
      argc--;
    }
  }
  std::vector<KWO_VARIABLE *> plain(argv, argv + argc);
  std::unique_ptr<ObjectPrintForms> forms;
  if (print_level >= 1) {
    forms = std::make_unique<ObjectPrintForms>(argc, argv, print_level == 2);
    plain = forms->args;
  }
  StringSink sink;
  sink.newline = false;
  KWO_IO_REQUEST r;
  memset(&r, 0, sizeof r);
  r.argc = argc;
  r.argv = plain.data();
  r.unit = -1;
  r.flags = flags | KWO_IO_F_NO_NEWLINE | KWO_IO_F_IN_MEMORY;
  r.format = fmt.empty() ? nullptr : fmt.c_str();
  r.out_cb = KWO_IOWriteRecordStrings;
  r.out_data = (KWO_ULONG64)(uintptr_t)&sink;
  r.rethrow = 1;
  if (names) r.cal = *names;
  r.stdio_non_finite = (UCHAR)(stdio_non_finite != 0);
  r.implied_print = (UCHAR)(print_level == 2);
  KWO_IOTransfer(&r);
  return strings_result(sink.recs);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// PRINT, PRINTF, READ, READF, READS
// ---------------------------------------------------------------------------
namespace {

// Filled by KWO_KWProcessByOffset. The _there fields tell a keyword that was given from one left
// out, which the zeroed values cannot.
struct IoKw {
  int free_required;
  KWO_VARIABLE *am_pm;
  KWO_VARIABLE *days;
  KWO_VARIABLE *months;
  int format_there;
  KWO_STRING format;
  int implied_there;
  KWO_LONG implied;
  int newline_there;
  KWO_LONG newline;
  int prompt_there;
  KWO_STRING prompt;
  int nonfinite_there;
  KWO_LONG nonfinite;
};

// These are offsets into IoKw in the guise of pointers, not addresses; KWO_KWProcessByOffset
// applies them to the kw it is handed.
#define IOKW_SPEC(f) ((int *)offsetof(IoKw, f))
#define IOKW_VAL(f) ((char *)offsetof(IoKw, f))

// Mask 1: every routine; 2: input only; 4: output only.
KWO_KWDEF kIoKw[] = {
    {"AM_PM", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, IOKW_VAL(am_pm)},
    {"DAYS_OF_WEEK", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, IOKW_VAL(days)},
    {"FORMAT", TYP_STRING, 1, KWO_KWF_ZERO, IOKW_SPEC(format_there), IOKW_VAL(format)},
    {"IMPLIED_PRINT", TYP_LONG, 4, KWO_KWF_ZERO, IOKW_SPEC(implied_there), IOKW_VAL(implied)},
    {"MONTHS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, IOKW_VAL(months)},
    {"NEWLINE", TYP_LONG, 4, KWO_KWF_ZERO, IOKW_SPEC(newline_there), IOKW_VAL(newline)},
    {"PROMPT", TYP_STRING, 2, KWO_KWF_ZERO, IOKW_SPEC(prompt_there), IOKW_VAL(prompt)},
    {"STDIO_NON_FINITE", TYP_LONG, 4, KWO_KWF_ZERO, IOKW_SPEC(nonfinite_there), IOKW_VAL(nonfinite)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

using KwFreeGuard = KWO_KWFreeGuard;

void check_names(KWO_VARIABLE *v, const char *kw, KWO_MEMINT want) {
  if (!v) return;
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (n != want) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, kw, (int)want);
}

// The common body of PRINT, PRINTF, READ and READF: input picks the direction and the keywords,
// unit_first takes the unit from the first argument.
void io_routine(int argc, KWO_VARIABLE *argv[], char *argk, bool input, bool unit_first) {
  IoKw kw;
  memset(&kw, 0, sizeof kw);
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  // Mask 3 is 1 + 2, the shared and the input keywords; 5 is 1 + 4, the shared and the output
  // ones. PROMPT is therefore not among the keywords of PRINT.
  int n = KWO_KWProcessByOffset(argc, argv, argk, kIoKw, plain.data(), input ? 3 : 5, &kw);
  // Releases keyword storage on each way out, so it has to stay alive past KWO_IOTransfer, which
  // still uses the prompt and the calendar names.
  KwFreeGuard guard{&kw.free_required};
  check_names(kw.am_pm, "AM_PM", 2);
  check_names(kw.days, "DAYS_OF_WEEK", 7);
  check_names(kw.months, "MONTHS", 12);
  KWO_VARIABLE **args = plain.data();
  int unit = input ? 0 : -1;
  if (unit_first) {
    unit = KWO_LongScalar(args[0]);
    args++;
    n--;
  }
  std::string fmt;
  if (kw.format_there && kw.format.slen) fmt.assign(kw.format.s, (size_t)kw.format.slen);
  // Needs an argument behind it: PRINT,'$(I3)',5 formats the 5, while PRINT,'$(I3)' prints the
  // text itself.
  if (fmt.empty() && n > 1 && is_format_arg(args[0], false)) {
    fmt.assign(args[0]->value.str.s + 1, (size_t)args[0]->value.str.slen - 1);
    args++;
    n--;
  }
  // Built before the request is run because a print method may itself print, which would overwrite
  // the shared g_state of a transfer in progress.
  ObjectPrintForms forms(n, args, !input && kw.implied != 0);
  KWO_IO_REQUEST r;
  memset(&r, 0, sizeof r);
  r.argc = n;
  r.argv = forms.args.data();
  r.unit = unit;
  if (input)
    r.flags = fmt.empty() ? KWO_IO_FLAGS_READ : KWO_IO_FLAGS_READ_FMT;
  else
    r.flags = fmt.empty() ? KWO_IO_FLAGS_PRINT : KWO_IO_FLAGS_PRINT_FMT;
  // NEWLINE left out and NEWLINE=0 both leave a zero value, so the _there field decides.
  if (!input && kw.newline_there && kw.newline == 0) r.flags |= KWO_IO_F_NO_NEWLINE;
  r.format = fmt.empty() ? nullptr : fmt.c_str();
  r.in_cb = KWO_IOReadRecordUnit;
  r.out_cb = KWO_IOWriteRecordUnit;
  r.rethrow = 1;
  r.cal.am_pm = kw.am_pm;
  r.cal.days_of_week = kw.days;
  r.cal.months = kw.months;
  r.stdio_non_finite = (UCHAR)(kw.nonfinite != 0);
  r.implied_print = (UCHAR)(kw.implied != 0);
  if (input && kw.prompt_there) r.prompt = &kw.prompt;
  KWO_IOTransfer(&r);
}

struct ReadsKw {
  int free_required;
  KWO_VARIABLE *am_pm;
  KWO_VARIABLE *days;
  int format_there;
  KWO_STRING format;
  KWO_VARIABLE *months;
};

KWO_KWDEF kReadsKw[] = {
    {"AM_PM", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, (char *)offsetof(ReadsKw, am_pm)},
    {"DAYS_OF_WEEK", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, (char *)offsetof(ReadsKw, days)},
    {"FORMAT", TYP_STRING, 1, KWO_KWF_ZERO, (int *)offsetof(ReadsKw, format_there), (char *)offsetof(ReadsKw, format)},
    {"MONTHS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, (char *)offsetof(ReadsKw, months)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

extern "C" {

void KWO_Print(int argc, KWO_VARIABLE *argv[], char *argk) { io_routine(argc, argv, argk, false, false); }
void KWO_PrintF(int argc, KWO_VARIABLE *argv[], char *argk) { io_routine(argc, argv, argk, false, true); }
void KWO_Read(int argc, KWO_VARIABLE *argv[], char *argk) { io_routine(argc, argv, argk, true, false); }
void KWO_ReadF(int argc, KWO_VARIABLE *argv[], char *argk) { io_routine(argc, argv, argk, true, true); }

// Reads from the strings of its first argument instead of a unit, one element to a record, with
// the same engines as READ.
void KWO_ReadS(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReadsKw kw;
  memset(&kw, 0, sizeof kw);
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, kReadsKw, plain.data(), 1, &kw);
  KwFreeGuard guard{&kw.free_required};
  check_names(kw.am_pm, "AM_PM", 2);
  check_names(kw.days, "DAYS_OF_WEEK", 7);
  check_names(kw.months, "MONTHS", 12);
  // Starts at 1: the source may be an expression, but the targets must be variables. Tested before
  // anything is read, so a refusal changes none of them.
  for (int i = 1; i < n; i++)
    if (plain[(size_t)i]->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(plain[(size_t)i], MSG_LONGJMP);
  KWO_VARIABLE *src = plain[0];
  if (src->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(src, MSG_LONGJMP);
  KWO_VARIABLE *conv = KWO_VarTypeConvert(src, TYP_STRING);
  struct ConvGuard {
    KWO_VARIABLE *c, *s;
    ~ConvGuard() {
      // The conversion can answer the source itself, which must not be freed here.
      if (c != s && (c->flags & VAR_TEMPORARY)) KWO_Deltmp(c);
    }
  } cg{conv, src};
  StringSource ss;
  ss.strs = (conv->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(conv->value.arr->data) : &conv->value.str;
  ss.n = (conv->flags & VAR_ARRAY) ? conv->value.arr->n_elts : 1;
  ss.next = 0;
  ss.named = src;
  std::string fmt;
  if (kw.format_there && kw.format.slen) fmt.assign(kw.format.s, (size_t)kw.format.slen);
  KWO_IO_REQUEST r;
  memset(&r, 0, sizeof r);
  r.argc = n - 1;
  r.argv = plain.data() + 1;
  r.unit = 0;
  r.flags = (fmt.empty() ? KWO_IO_FLAGS_READ : KWO_IO_FLAGS_READ_FMT) | KWO_IO_F_IN_MEMORY;
  r.format = fmt.empty() ? nullptr : fmt.c_str();
  r.in_cb = KWO_IOReadRecordStrings;
  r.in_data = (KWO_ULONG64)(uintptr_t)&ss;
  r.rethrow = 1;
  r.cal.am_pm = kw.am_pm;
  r.cal.days_of_week = kw.days;
  r.cal.months = kw.months;
  KWO_IOTransfer(&r);
}

}  // extern "C"

namespace {
// PRINTF and READF need at least their unit and READS its source; PRINT and READ work with no
// arguments.
KWO_SYSFUN_DEF2 kIoProcedures[] = {
    {(KWO_SYSRTN_GENERIC)KWO_Print, "PRINT", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_PrintF, "PRINTF", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_Read, "READ", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_ReadF, "READF", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_ReadS, "READS", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

namespace kwo_io {
void register_io_routines() {
  KWO_IOBufInit();
  KWO_SysRtnAdd(kIoProcedures, 0, (int)(sizeof kIoProcedures / sizeof kIoProcedures[0]));
}
}  // namespace kwo_io
