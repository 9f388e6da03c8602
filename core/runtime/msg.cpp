// The message system: message blocks, formatting into error-state records,
// the actions (return, exit, long jump), !ERROR_STATE, the remembered last
// error with its traceback, and compile-time error reports.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/opcodes.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/prefs.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "runtime/debug_int.h"
#include "runtime/msg_int.h"
#include "runtime/runtime_int.h"

// Turns a message code and its arguments into a text record, then prints it, remembers it and
// carries out its action. An issuing function first has kwo_msg_format fill a record, and
// KWO_MessageThrowErrstate then acts on that record by returning, ending the process or throwing
// kwo::LongJump. Codes are zero or negative, and the negated code indexes the table of a message
// block. The block defined first becomes the core block, the fallback for a null block or a bad
// code, so it has to come before the others. A record passed in by the caller is filled in place
// of the shared one, so it can be inspected or thrown later.
extern "C" KWO_MSG_DEF KWO_MessageCoreDefs[KWO_CORE_MSG_COUNT];

namespace {

constexpr int kTextLen = KWO_MSG_ERRSTATE_TEXT_LEN;
constexpr int kSysLen = KWO_MSG_ERRSTATE_SYS_TEXT_LEN;

KWO_MSG_BLOCK *g_core = nullptr;
// First number free for the next block. Each definition takes it as the block's base and moves it
// on by the message count, so the ranges of global codes do not overlap.
int64_t g_next_base = 0;
KWO_LINK_POOL g_block_pool = KWO_LINK_POOL_INIT;

KWO_MSG_ERRSTATE g_errstate;
// Copy of the latest message on the main thread whose action was neither MSG_INFO nor
// MSG_SUPPRESS. Passing its address back to KWO_MessageThrowErrstate counts as a reissue of the
// same error.
KWO_MSG_ERRSTATE g_last;
uint32_t g_last_word = 0;
KWO_MSG_TRACEBACK_ENTRY g_tb[KWO_MSG_TRACEBACK_MAX];
// Number of valid entries in g_tb. It is zero after an error that did not long jump, so a
// traceback does not outlive the error it belongs to.
int g_tb_count = 0;

void *g_jump_target = nullptr;

// Static storage behind the !ERROR_STATE strings written here.
char g_sv_msg[kTextLen + 1];
// One byte longer than g_sv_msg's pattern of text plus terminator, because a newline may separate
// two system texts collected here.
char g_sv_sysmsg[kSysLen + 2];
char g_prefix_default[] = "% ";
char g_sv_prefix[1024];
// Becomes true once a prefix has been stored in !ERROR_STATE. Until then current_prefix must not
// read msg_prefix, which would give an empty prefix or one not yet set.
bool g_prefix_set = false;
// Whether the message being printed also goes to the journal.
bool g_journal_this = false;
// Used when a caller of KWO_MessageFileNameFromBlock passes no buffer. The next such call
// overwrites it, so the result has to be consumed before then.
char g_filename_buf[KWO_MSG_FILENAME_BUFLEN];

// Indexed by a record's sys_code_type. The reader maps a value outside 0 to 3 to the first name.
const char *const kKindNames[4] = {"none", "errno", "win32", "winsock"};

// Scanned from front to back by system_text, so the entries need not be sorted: 10071 sits after
// 10093.
const struct {
  int code;
  const char *text;
} kWinsock[] = {
    {10000, "No Error"},
    {10004, "Interupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad Address"},
    {10022, "Invalid Argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references, cannot splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory nnot empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS handle"},
    {10091, "Network subsystem unavailable"},
    {10092, "WINSOCK DLL version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {10071, "Too many levels of remote in path"},
    {11001, "Host not found"},
    {11002, "Nonauthoritative host not found"},
    {11003, "Nonrecoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
};

// Copies as much as fits and terminates the result; room includes the terminator. With room 8 and
// a source of 10 characters, 7 are copied. With room 0 nothing is written.
void copy_text(char *dst, size_t room, const char *src) {
  if (room == 0) return;
  size_t n = std::strlen(src);
  if (n > room - 1) n = room - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Stores the pointer itself, not a copy, so text has to outlive the string or its next change.
// Clearing stype marks the text as not owned, so a later call will not try to delete a literal or
// a table entry. Empty text becomes length 0 with a null pointer.
void set_static_string(KWO_STRING *s, const char *text) {
  if (s->stype & KWO_STRING_DYNAMIC) KWO_StrDelete(s, 1);
  s->slen = static_cast<int32_t>(std::strlen(text));
  s->stype = 0;
  s->s = s->slen ? const_cast<char *>(text) : nullptr;
}

void clear_string(KWO_STRING *s) { set_static_string(s, ""); }

// The texts of !ERROR_STATE that are rewritten from message to message (MSG,
// SYS_MSG, MSG_PREFIX) are owned copies of the staging buffers: a value taken
// from the system variable must keep its text when a later message rewrites
// them. Without memory the text is left empty rather than shared.
void set_owned_string(KWO_STRING *s, const char *text) {
  // The old text goes before the new one is read, so text must not point into s. Callers pass the
  // staging buffers for this reason.
  if (s->stype & KWO_STRING_DYNAMIC) KWO_StrDelete(s, 1);
  size_t n = std::strlen(text);
  // The quiet allocator returns null without a message. One that reports its failure would issue a
  // second message while the first is still being recorded.
  char *p = n ? static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(n + 1))) : nullptr;
  if (!p) {
    set_static_string(s, "");
    return;
  }
  std::memcpy(p, text, n + 1);
  s->slen = static_cast<int32_t>(n);
  s->stype = KWO_STRING_DYNAMIC;
  s->s = p;
}

// An empty string may hold a null pointer, so printing code goes through here to get a usable C
// string.
const char *string_text(const KWO_STRING &s) { return (s.slen > 0 && s.s) ? s.s : ""; }

const char *ident_text(KWO_IDENT *id) { return id && id->name ? id->name : ""; }

// Columns to wrap to: the terminal's width when the standard units are open and unit 1 is a
// terminal, otherwise 80.
int line_width() {
  if (!kwo_tout_std_units_open()) return 80;
  int cols, lines;
  kwo_tout_term_size(&cols, &lines);
  return kwo_tout_is_tty(1) ? cols : 80;
}

// The prefix of printed messages.
const char *current_prefix(uint32_t word) {
  if (word & KWO_MSG_ATTR_NOPREFIX) return "";
  // A worker thread gets the fixed prefix without looking at !ERROR_STATE, which the main thread
  // may be rewriting at that moment.
  if (!KWO_ThreadIsMain()) return "% ";
  KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
  // Until !ERROR_STATE is set up the prefix is the preference's default.
  if (!es || !g_prefix_set) return g_prefix_default;
  // The pointer belongs to msg_prefix and is good until the next KWO_MessagePrefixCommit replaces
  // that string.
  return string_text(es->msg_prefix);
}

// Name shown for "%N": the running system routine, if any.
const char *running_routine_name() {
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  if (r && r->name) return r->name;
  return nullptr;
}

// Translates a message format into a C printf format: a leading "%N" is
// removed (the caller inserts the name), "%Fs" (file description) becomes
// "%s", the 64-bit size letters "%F"/"%M"/"%I64" become "ll" and the 32-bit
// "l" is dropped. Returns false when the result does not fit.
bool translate_format(const char *in, char *out, size_t room, bool *has_name) {
  size_t o = 0;
  auto put = [&](char c) {
    // One byte is held back for the terminator, so the write of the final zero needs no check of
    // its own.
    if (o + 1 >= room) return false;
    out[o++] = c;
    return true;
  };
  *has_name = false;
  if (in[0] == '%' && in[1] == 'N') {
    *has_name = true;
    in += 2;
  }
  while (*in) {
    if (*in != '%') {
      if (!put(*in++)) return false;
      continue;
    }
    if (!put(*in++)) return false;
    if (*in == '%') {
      if (!put(*in++)) return false;
      continue;
    }
    // Flags, width and precision are copied unchanged, so "%-8Md" becomes "%-8lld".
    while (*in && std::strchr("-+ #0123456789.*", *in)) {
      if (!put(*in++)) return false;
    }
    // The rewritten size letters fix what the caller has to pass: "%I64d" and "%Md" read a long
    // long, while "%ld" comes out as "%d" and reads an int. An argument of another width would
    // shift the ones after it.
    if (in[0] == 'I' && in[1] == '6' && in[2] == '4') {
      in += 3;
      if (!put('l') || !put('l')) return false;
    } else if ((in[0] == 'F' || in[0] == 'M') && in[1] && std::strchr("diuxXo", in[1])) {
      in += 1;
      if (!put('l') || !put('l')) return false;
    } else if (in[0] == 'F' && in[1] == 's') {
      in += 1;
    } else if (in[0] == 'l' && in[1] && std::strchr("diuxXoc", in[1])) {
      in += 1;
    } else if (in[0] == 'N') {
      // "%N" anywhere but the front is dropped.
      in += 1;
      // The percent sign has already been copied, so stepping back takes it out again: "a %N b"
      // becomes "a  b".
      o--;
      continue;
    }
    // Copies the conversion letter itself. The test covers a format that ends in the middle of a
    // conversion.
    if (*in) {
      if (!put(*in++)) return false;
    }
  }
  out[o] = 0;
  return true;
}

// Breaks the text into lines no longer than the maximum line and indents
// every line after the first. Never writes beyond the buffer.
void wrap_text(char *text, int indent, int width) {
  char out[kTextLen];
  // The limit is the width less 3, but at least 10 characters beyond the indent so that a narrow
  // terminal still makes progress. Width 80 with indent 8 gives 77; width 20 with indent 20 gives
  // 30.
  int maxline = width - 3 > indent + 10 ? width - 3 : indent + 10;
  int lookback = maxline / 2 > 20 ? maxline / 2 : 20;
  const int len = static_cast<int>(std::strlen(text));
  int o = 0;
  int pos = 0;
  bool first = true;
  auto put = [&](char c) {
    // Text that no longer fits is dropped without a sign, which leaves the last byte of out for
    // the terminator.
    if (o < kTextLen - 1) out[o++] = c;
  };
  while (pos < len) {
    if (!first)
      for (int i = 0; i < indent; i++) put(' ');
    // Moves stop to the next newline, the end of the text or the line limit, whichever comes
    // first, and notes the last blank passed on the way.
    int stop = pos, blank = -1;
    while (stop < len && text[stop] != '\n' && stop - pos < maxline) {
      if (text[stop] == ' ') blank = stop;
      stop++;
    }
    int brk = stop;
    if (stop < len && text[stop] != '\n') {
      // Breaks at the last blank if it lies within lookback of the limit; otherwise the word is
      // cut. With a limit of 77 lookback is 38, so a blank 10 characters back is used and one 40
      // back is not. Requiring blank > pos matters because a broken line leaves its blank at the
      // start of the next one, and choosing that blank again would loop forever.
      if (blank > pos && stop - blank < maxline && stop - blank < lookback) brk = blank;
    }
    for (int i = pos; i < brk; i++) put(text[i]);
    if (brk >= len) break;
    put('\n');
    // A newline from the text is consumed, since one has just been written. A blank is kept and
    // becomes the first character after the indent.
    pos = (text[brk] == '\n') ? brk + 1 : brk;
    if (first) {
      first = false;
      // Done once, after the first line: later lines begin with the indent, so they have that much
      // less room for text. With limit 77 and indent 8 they take 69 characters.
      maxline = maxline - indent > indent + 10 ? maxline - indent : indent + 10;
    }
  }
  out[o] = 0;
  std::memcpy(text, out, static_cast<size_t>(o) + 1);
}

// Writes the text for a code of the given kind. A kind that is not listed leaves an empty string,
// and a Winsock code missing from the table gets the generic text.
void system_text(int kind, int code, char *buf, size_t room) {
  switch (kind) {
    case KWO_MSG_SYSCODE_ERRNO: {
      const char *t = std::strerror(code);
      copy_text(buf, room, t ? t : "<unknown system error>");
      break;
    }
    case KWO_MSG_SYSCODE_WIN: {
      // No Windows error texts on this platform; the code is shown as is.
      char tmp[64];
      std::snprintf(tmp, sizeof tmp, "<unknown system error>");
      copy_text(buf, room, tmp);
      break;
    }
    case KWO_MSG_SYSCODE_SOCKET: {
      const char *t = "<unknown Winsock error>";
      for (const auto &w : kWinsock)
        if (w.code == code) {
          t = w.text;
          break;
        }
      copy_text(buf, room, t);
      break;
    }
    default: buf[0] = 0;
  }
}

// Defines the core block on first use. It returns a valid block or ends the process, so callers
// use the result without a null test.
KWO_MSG_BLOCK *ensure_core() {
  if (!g_core) {
    KWO_MessageCoreBlock();
    if (!g_core) {
      // A fatal message ends the process as a failure, at a terminal or not.
      KWO_Cleanup(1);
      std::exit(1);
    }
  }
  return g_core;
}

// Message-mode formatting of MESSAGE,NAME=: the translated format is a
// printf-style FORMAT of the language, written over the arguments by the
// formatted-output transfer; its records are joined by newlines.
struct MsgSink {
  std::string text;
  // Tells a first record that is empty from no record at all, so that the records "" and "a" join
  // as an empty line followed by "a".
  bool any = false;
};

void msg_collect_record(KWO_IOBUF *buf, KWO_ULONG64 data) {
  auto *sink = reinterpret_cast<MsgSink *>(static_cast<uintptr_t>(data));
  KWO_MEMINT len = buf->len;
  // The transfer may end a record with a newline; it is dropped because the join adds its own
  // between records.
  if (len > 0 && buf->start[len - 1] == '\n') len--;
  if (sink->any) sink->text += '\n';
  sink->text.append(buf->start, static_cast<size_t>(len));
  sink->any = true;
  // Rewinds the buffer so the next record starts at the front rather than after the text just
  // collected.
  buf->len = 0;
  buf->cur = buf->start;
}

void format_args(const char *fmt, int argc, KWO_VARIABLE *argv[], char *out, size_t room) {
  if (room == 0) return;
  out[0] = 0;
  if (!*fmt) return;
  // The text goes inside a double-quoted printf string: the quote and the
  // backslash are written as octal escapes so the text comes out as stored.
  std::string spec = "(%\"";
  // Builds the format around the text, so hello %d becomes (%"hello %d"). An unescaped quote in
  // the message would end the quoted string early.
  for (const char *c = fmt; *c; c++) {
    if (*c == '"') spec += "\\042";
    else if (*c == '\\') spec += "\\134";
    else spec += *c;
  }
  spec += "\")";
  MsgSink sink;
  KWO_IO_REQUEST r;
  std::memset(&r, 0, sizeof r);
  r.argc = argc;
  r.argv = argv;
  r.unit = -1;
  r.flags = KWO_IO_FLAGS_PRINT_FMT | KWO_IO_F_NO_NEWLINE | KWO_IO_F_IN_MEMORY;
  r.format = spec.c_str();
  r.out_cb = msg_collect_record;
  // The address of the local sink travels as an integer, and msg_collect_record casts it back. The
  // sink therefore has to live until the transfer returns.
  r.out_data = static_cast<KWO_ULONG64>(reinterpret_cast<uintptr_t>(&sink));
  r.rethrow = 1;
  KWO_IOTransfer(&r);
  copy_text(out, room, sink.text.c_str());
}

}  // namespace

// The search for an error handler in KWO_MessageThrowErrstate stops at this frame and suppresses
// printing, because the code that set the trap deals with the error.
KWO_FRAME *kwo_msg_trap_frame = nullptr;
// The enclosing trap frame is saved in outer_ before it is overwritten, so traps can nest.
MsgTrap::MsgTrap() : outer_(kwo_msg_trap_frame) { kwo_msg_trap_frame = KWO_FrameCurrent; }

// ---- internal ----

void kwo_msg_save_traceback(void) {
  // Lists the running routines from the innermost outwards. Frames without a routine use up no
  // entry, and once the table is full the outermost callers are left out. It has to run before the
  // long jump unwinds these frames.
  g_tb_count = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f && g_tb_count < KWO_MSG_TRACEBACK_MAX; f = KWO_FrameCaller(f)) {
    if (!f->routine) continue;
    KWO_MSG_TRACEBACK_ENTRY &e = g_tb[g_tb_count++];
    e.routine = f->routine->name;
    e.file = nullptr;
    e.line = 0;
    // A statement without a line record (one typed at the prompt) has no source line.
    if (!kwo_debug::frame_position(f, &e.file, &e.line, nullptr)) {
      e.file = nullptr;
      e.line = 0;
    }
  }
}

// Fills rec and leaves printing and the action to KWO_MessageThrowErrstate. A null rec means the
// shared record and a null block the core block. The text comes from args, or from argc and argv
// when msg_mode is set.
void kwo_msg_format(KWO_MSG_BLOCK *block, int code, int kind, int syscode, uint32_t action,
                    const char *name_override, int msg_mode, int level, va_list *args, int argc,
                    KWO_VARIABLE *argv[], KWO_MSG_ERRSTATE *rec) {
  if (!rec) rec = &g_errstate;
  const bool main_thread = KWO_ThreadIsMain();
  // Only the length of the prefix is used here, to work out the indent; the prefix is printed
  // later.
  const char *prefix = current_prefix(action);
  if (!block) block = ensure_core();
  // A block of 5 messages accepts the codes 0 to -4. Any other code is replaced by the core's
  // KWO_M_INVALIDMSG, so the table is not indexed out of bounds.
  if (code > 0 || code <= -block->n) {
    block = ensure_core();
    code = KWO_M_INVALIDMSG;
  }
  rec->action = action;
  rec->block = block;
  rec->code = code;
  // Makes the code unique across blocks: code -3 in a block with base 200 becomes -203.
  rec->global_code = static_cast<int>(code - block->base);
  rec->sys_code_type = kind;
  rec->sys_code = syscode;
  rec->msg[0] = 0;
  rec->sys_msg[0] = 0;

  char *text = rec->msg;
  int room = kTextLen;
  // With no bell callback the bell character becomes part of the text. The text then starts one
  // byte later and room shrinks by one, so later lengths are counted from text, not from rec->msg.
  if ((action & KWO_MSG_ATTR_BELL) && main_thread && !KWO_UicbHaveRingBell()) {
    text[0] = 7;
    text++;
    room--;
  }
  const char *fmt = block->defs[-code].format;
  if (!fmt) fmt = "";
  char tfmt[kTextLen];
  bool has_name = false;
  if (!translate_format(fmt, tfmt, sizeof tfmt, &has_name)) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "format buffer too short in KWO_SFilePrintfTranslateFormat()");
    tfmt[0] = 0;
    has_name = false;
  }
  const char *name = nullptr;
  if ((action & KWO_MSG_ATTR_NAMEARG) && args && !msg_mode) {
    // The name is the first variable argument and is taken from the list itself, before the copy
    // made for vsnprintf. The arguments left then match the conversions in the format.
    name = va_arg(*args, const char *);
  } else if (name_override) {
    name = name_override;
  } else if (msg_mode) {
    PROBLK *r = KWO_MessageGetCaller(level, 1);
    name = r ? ident_text(r->name) : nullptr;
  } else {
    name = running_routine_name();
  }
  // Dropping the name comes after it has been read, so the argument list has moved on even when
  // the name is not shown.
  if ((action & KWO_MSG_ATTR_NONAME) || !main_thread) name = nullptr;
  bool inserted = false;
  int used = 0;
  if (has_name && name && *name) {
    used = std::snprintf(text, static_cast<size_t>(room), "%s: ", name);
    // snprintf returns the length it wanted to write, which can exceed the buffer. The cut keeps
    // text + used inside it, with a byte left for the terminator.
    if (used >= room) used = room - 1;
    inserted = true;
  }
  if (msg_mode) {
    format_args(tfmt, argc, argv, text + used, static_cast<size_t>(room - used));
  } else if (args) {
    va_list ap;
    va_copy(ap, *args);
    std::vsnprintf(text + used, static_cast<size_t>(room - used), tfmt, ap);
    va_end(ap);
  } else {
    copy_text(text + used, static_cast<size_t>(room - used), tfmt);
  }

  int indent = 0;
  if (inserted) {
    const char *colon = std::strchr(rec->msg, ':');
    // Later lines align with the text after the name. For "PLOT: " the colon is at 4, giving 6;
    // with a bell in front it is at 5 and 1 is added, again giving 6, because the bell takes no
    // column. A prefix of two characters then makes 8.
    if (colon) indent = static_cast<int>(colon - rec->msg) + (rec->msg[0] == 7 ? 1 : 2);
  }
  indent += static_cast<int>(std::strlen(prefix));
  wrap_text(rec->msg, indent, line_width());

  if (kind && syscode) system_text(kind, syscode, rec->sys_msg, kSysLen);
}

extern "C" {

// ---- blocks ----

KWO_MSG_BLOCK *KWO_MessageDefineBlockEx(const char *name, KWO_MEMINT count, KWO_MSG_DEF *defs,
                                        int user, int action) {
  KWO_RBtreeInitCore();
  KWO_IDENT *id = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE, action, nullptr);
  if (!id) {
    // With user set, defs came from the KWO_MemAlloc family and this function takes it over: every
    // failure path frees it, and after success it belongs to the block until
    // KWO_MessageResetBlocks. The frees come before the message because an action that long jumps
    // would skip them.
    if (user) KWO_MemFree(defs);
    return nullptr;
  }
  if (auto *old = static_cast<KWO_MSG_BLOCK *>(KWO_RBtreeSearch_ID(KWO_RBtreeMessageBlocks, id))) {
    if (user) KWO_MemFree(defs);
    KWO_Message(KWO_M_MSGBLK_DUP, action, ident_text(old->name));
    return nullptr;
  }
  KWO_MSG_ERRSTATE es{};
  // Failures here are collected quietly in es. One message with the caller's action follows after
  // the cleanup, instead of one from inside the allocator or the tree.
  auto *b = static_cast<KWO_MSG_BLOCK *>(
      KWO_LinkNodeAlloc(&g_block_pool, 25, sizeof(KWO_MSG_BLOCK), "message block", MSG_SUPPRESS, &es));
  if (!b || !KWO_RBtreeInsert_ID(KWO_RBtreeMessageBlocks, id, b, nullptr, MSG_SUPPRESS, &es)) {
    if (b) KWO_LinkNodeFree(&g_block_pool, b, sizeof *b);
    if (user) KWO_MemFree(defs);
    KWO_Message(KWO_M_CNTGETMEM, action, "user level message block");
    return nullptr;
  }
  b->name = id;
  b->base = g_next_base;
  // If the core block has 600 messages, the next block gets base 600, and its code -2 becomes
  // global code -602.
  g_next_base += count;
  b->defs = defs;
  b->n = count;
  b->user = user;
  if (!g_core) g_core = b;
  return b;
}

KWO_MSG_BLOCK *KWO_MessageDefineBlock(const char *name, KWO_MEMINT count, KWO_MSG_DEF *defs) {
  // Until a core block exists, failing to define one ends the process, since there would be no
  // texts to report anything with. Later failures return null. The table is static, so user is 0
  // and defs is not freed.
  return KWO_MessageDefineBlockEx(name, count, defs, 0, g_core ? MSG_RET : MSG_EXIT);
}

KWO_MSG_BLOCK *KWO_MessageCoreBlock(void) {
  if (!g_core) KWO_MessageDefineBlock("KWO_MBLK_CORE", KWO_CORE_MSG_COUNT, KWO_MessageCoreDefs);
  return g_core;
}

KWO_MSG_BLOCK *KWO_MessageBlockLookup(const char *name) {
  KWO_RBtreeInitCore();
  return static_cast<KWO_MSG_BLOCK *>(KWO_RBtreeSearch_Str(KWO_RBtreeMessageBlocks, name));
}

// Returns the negated index, so the entry at index 7 gives -7. A name that is not found gives 0,
// the same as the entry at index 0. The comparison is case-sensitive.
int KWO_MessageNameToCode(KWO_MSG_BLOCK *block, const char *name) {
  if (!block) block = ensure_core();
  for (int64_t i = 0; i < block->n; i++)
    if (block->defs[i].name && std::strcmp(block->defs[i].name, name) == 0) return static_cast<int>(-i);
  return 0;
}

KWO_MSG_ERRSTATE *KWO_MessageGlobalErrstate(void) { return &g_errstate; }
KWO_MSG_ERRSTATE *KWO_MessageLastError(void) { return &g_last; }
// Hands out the internal table, not a copy; the next long-jumping error overwrites it. The return
// value is the number of valid entries.
int KWO_MessageLastTraceback(KWO_MSG_TRACEBACK_ENTRY **entries) {
  if (entries) *entries = g_tb;
  return g_tb_count;
}

void *KWO_MessageGJE(void) { return g_jump_target; }
// Returns the previous target so that the caller can put it back.
void *KWO_MessageSJE(void *target) {
  void *old = g_jump_target;
  g_jump_target = target;
  return old;
}

// Gives null when the level has no frame or the frame no routine. With main_is_none the main
// program also counts as none, which leaves its name out of the message.
PROBLK *KWO_MessageGetCaller(int level, int main_is_none) {
  KWO_FRAME *f = KWO_FrameAtLevel(level);
  if (!f || !f->routine) return nullptr;
  if (main_is_none && (f->routine == &KWO_MainProgram || f == KWO_FrameMain)) return nullptr;
  return f->routine;
}

// ---- formatting and acting ----

void KWO_MessageFormatErrstate(KWO_MSG_BLOCK *block, int code, int kind, int syscode, int action,
                               int msg_mode, int level, va_list *args, int argc,
                               KWO_VARIABLE *argv[], KWO_MSG_ERRSTATE *errstate) {
  kwo_msg_format(block, code, kind, syscode, static_cast<uint32_t>(action), nullptr, msg_mode, level,
                 args, argc, argv, errstate);
}

void KWO_MessagePrintLines(const char *prefix, const char *text, int system_form,
                           uint32_t tout_flags, int to_terminal) {
  const int plen = static_cast<int>(std::strlen(prefix));
  if (to_terminal && kwo_tout_std_units_open()) {
    const char *p = text;
    bool first = true;
    for (;;) {
      const char *nl = std::strchr(p, '\n');
      int n = nl ? static_cast<int>(nl - p) : static_cast<int>(std::strlen(p));
      if (first) {
        // In system form the prefix is replaced by blanks of the same width, so a system text
        // lines up beneath its message.
        KWO_ToutPrintf(tout_flags | 0x04, "%*s%.*s", plen, system_form ? "" : prefix, n, p);
        first = false;
      } else {
        // Continuation lines get no prefix, because wrap_text has already indented them past it.
        KWO_ToutPrintf(tout_flags | 0x04, "%.*s", n, p);
      }
      if (g_journal_this && KWO_JournalUnit && KWO_ThreadIsMain()) {
        // The journal gets the line as shown, after "; ".
        char jl[kTextLen + 4];
        // The first flag has been cleared by now, so the first line is recognised by its pointer.
        if (p == text)
          std::snprintf(jl, sizeof jl, " %*s%.*s", plen, system_form ? "" : prefix, n, p);
        else
          std::snprintf(jl, sizeof jl, " %.*s", n, p);
        KWO_JournalOutput(jl);
      }
      if (!nl) break;
      p = nl + 1;
    }
    return;
  }
  // Without a terminal the whole text goes to the modal message callback in one piece, and nothing
  // is shown if there is no such callback. Messages from worker threads take this path.
  char buf[kTextLen + 1];
  std::snprintf(buf, sizeof buf, "%*s%s", plen, system_form ? "" : prefix, text);
  if (KWO_UicbHaveModalMsg()) KWO_UicbModalMsg("Error From KWO", buf, 0, 0);
}

void KWO_MessageThrowErrstate(int action_in, KWO_MSG_ERRSTATE *rec) {
  // Suppressed actions and records with global code 0 do nothing, so a caller can pass on a record
  // without first checking whether it holds an error.
  if ((action_in & KWO_MSG_ACTION_MASK) == MSG_SUPPRESS || !rec || rec->global_code == 0) return;
  const bool main_thread = KWO_ThreadIsMain();
  // The action itself comes from action_in, while the attributes are those of action_in joined
  // with those stored when the record was formatted.
  uint32_t word = static_cast<uint32_t>(action_in) | (rec->action & ~static_cast<uint32_t>(KWO_MSG_ACTION_MASK));
  if (rec == &g_last)
    word |= KWO_MSG_ATTR_REISSUE;
  else
    word &= ~static_cast<uint32_t>(KWO_MSG_ATTR_REISSUE);
  KWO_LONG *quiet = KWO_SysvQuietAddr();
  bool print = !(word & KWO_MSG_ATTR_NOPRINT) && !(quiet && *quiet && (word & KWO_MSG_ATTR_QUIET));
  bool to_terminal = !(word & KWO_MSG_ATTR_MBOX);
  const bool bell = (word & KWO_MSG_ATTR_BELL) && main_thread;
  if (!main_thread) {
    to_terminal = false;
    word |= KWO_MSG_ATTR_NOPREFIX;
  }
  KWO_THREAD_MUTEX *mutex = nullptr;
  if (!(word & KWO_MSG_ATTR_MBOX)) {
    // Held while the message is printed so that the lines of two threads do not mix. The modal
    // form does not take it.
    mutex = KWO_ThreadOutputMutex();
    if (mutex) KWO_ThreadMutexLock(mutex);
  }
  // Refers to the mutex pointer rather than copying it. The exit and long-jump cases unlock early
  // and clear the pointer, and the destructor then does nothing instead of unlocking twice.
  struct Unlock {
    KWO_THREAD_MUTEX *&m;
    ~Unlock() {
      if (m) KWO_ThreadMutexUnlock(m);
    }
  } unlock{mutex};

  uint32_t tflags = 0x01;
  if (word & KWO_MSG_ATTR_MORE) tflags |= 0x08;
  int act = static_cast<int>(word & KWO_MSG_ACTION_MASK);
  if (act == MSG_INFO && !(word & KWO_MSG_ATTR_NOINFOFLAG)) tflags |= 0x200;
  const char *prefix = current_prefix(word);

  // A worker thread does not long jump: an explanation is printed first, then the message proceeds
  // as MSG_RET and control returns to the caller.
  if (!main_thread && (act == MSG_LONGJMP || act == MSG_IO_LONGJMP)) {
    KWO_MessagePrintLines(prefix,
                          "Call to KWO_Message() from non-main thread with MSG_LONGJMP or "
                          "MSG_IO_LONGJMP. Actual message follows with MSG_RET.",
                          0, tflags, 0);
    word &= ~static_cast<uint32_t>(KWO_MSG_ACTION_MASK);
    act = MSG_RET;
  }
  if (main_thread && (act == MSG_LONGJMP || act == MSG_IO_LONGJMP)) {
    KWO_FRAME *f = KWO_FrameCurrent;
    if (act == MSG_IO_LONGJMP && f && f->on_ioerror && !f->exec_level) print = false;
    // Walks outwards to see whether the error will be handled. A frame with a catch ends the loop
    // with print false; running out of frames leaves it true and the message is shown.
    while (print && f) {
      if (f == kwo_msg_trap_frame) {
        print = false;
        break;
      }
      if (f->exec_buffers) {  // a statement string: quiet when its EXECUTE asked for quiet execution
        print = !f->exec_buffers->quiet;
        break;
      }
      // Handlers beyond this frame are not considered, so the message is printed.
      if (f->exec_level) break;
      print = !(f->catch_var || f->catch_resume);
      f = KWO_FrameCaller(f);
    }
    KWO_ToutPopTransient();
  } else if (act > MSG_INFO) {
    KWO_ToutPrintf(0x05, "%sUnknown action parameter in message()", prefix);
    return;
  }

  // Informational messages and worker threads leave !ERR, the error fields and the remembered
  // error alone.
  if (act != MSG_INFO && main_thread) {
    KWO_LONG *err = KWO_SysvErrAddr();
    if (err) *err = rec->global_code;
    KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
    if (es) {
      es->code = rec->global_code;
      KWO_MSG_BLOCK *b = rec->block ? rec->block : ensure_core();
      set_static_string(&es->name, b->defs[-rec->code].name ? b->defs[-rec->code].name : "");
      set_static_string(&es->block, ident_text(b->name));
      copy_text(g_sv_msg, sizeof g_sv_msg, rec->msg);
      set_owned_string(&es->msg, g_sv_msg);
      es->sys_code[0] = es->sys_code[1] = 0;
      clear_string(&es->sys_code_type);
      // Clears the system text of the previous error; the new one, if there is one, is filled in
      // further down after printing.
      g_sv_sysmsg[0] = 0;
      set_owned_string(&es->sys_msg, g_sv_sysmsg);
    }
    if (int *ex = KWO_SysvErrorStateExAddr()) {
      if (act != MSG_RET || !(KWO_STARTUP_FLAGS & 0x200)) *ex = 1;
    }
    // A reissued error keeps its original copy and traceback. Without the test g_last would be
    // copied onto itself and the frames of the reissue would replace those of the error.
    if (rec != &g_last) {
      std::memcpy(&g_last, rec, sizeof g_last);
      g_last_word = word & 0x38FFFF;
      // A later reissue merges the attributes stored here into its own word, so the kept bits
      // apply again.
      g_last.action = g_last_word;
      g_tb_count = 0;
      if (act == MSG_LONGJMP || act == MSG_IO_LONGJMP) kwo_msg_save_traceback();
    }
  }

  // Read by KWO_MessagePrintLines for each line. The guard below clears it on return and on a
  // throw, so that later direct calls are not written to the journal.
  g_journal_this = act != MSG_INFO || KWO_JournalAll;
  struct JournalReset {
    ~JournalReset() { g_journal_this = false; }
  } journal_reset;
  if (print) {
    if (main_thread && to_terminal && kwo_tout_std_units_open()) KWO_UicbRlineInterruptWarn();
    KWO_MessagePrintLines(prefix, rec->msg, 0, tflags, to_terminal);
    if (bell) KWO_UicbRingBell();
  }
  if (rec->sys_code_type && rec->sys_code) {
    if (print) KWO_MessagePrintLines(prefix, rec->sys_msg, 1, tflags, to_terminal);
    if (main_thread) {
      KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
      if (es) {
        es->sys_code[0] = rec->sys_code;
        int k = rec->sys_code_type;
        set_static_string(&es->sys_code_type, kKindNames[(k >= 0 && k < 4) ? k : 0]);
        // After an error the buffer was just emptied, so have is 0. An informational message
        // skipped that step, and its system text is added after a newline to what is there.
        size_t have = std::strlen(g_sv_sysmsg);
        int limit = have == 0 ? kSysLen : kSysLen + 1 - static_cast<int>(have);
        if (limit > 0) {
          if (have) {
            g_sv_sysmsg[have++] = '\n';
            g_sv_sysmsg[have] = 0;
          }
          size_t n = std::strlen(rec->sys_msg);
          if (n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
          // The limit above ignores the newline just added; this cut accounts for it and keeps a
          // byte for the terminator.
          if (have + n > sizeof g_sv_sysmsg - 1) n = sizeof g_sv_sysmsg - 1 - have;
          std::memcpy(g_sv_sysmsg + have, rec->sys_msg, n);
          g_sv_sysmsg[have + n] = 0;
        }
        set_owned_string(&es->sys_msg, g_sv_sysmsg);
      }
    }
  }
  // Without this a later message with KWO_MSG_ATTR_SYS could pick up a stale errno and report a
  // system error that has nothing to do with it.
  errno = 0;
  switch (act) {
    case MSG_EXIT: {
      KWO_UicbModalMsg("Abort Message", rec->msg, 0, 1);
      // std::exit does not run the destructors of local objects, so the guard would not release
      // the mutex, and output during cleanup or exit handlers could block on it.
      if (mutex) KWO_ThreadMutexUnlock(mutex);
      mutex = nullptr;
      // A fatal message ends the process as a failure, at a terminal or not.
      KWO_Cleanup(1);
      std::exit(1);
    }
    case MSG_LONGJMP:
    case MSG_IO_LONGJMP:
      if (mutex) KWO_ThreadMutexUnlock(mutex);
      mutex = nullptr;
      throw kwo::LongJump{static_cast<int>(word)};
    default: return;
  }
}

// ---- issuing ----

void KWO_MessageVa(int code, int action, va_list args) {
  va_list ap;
  va_copy(ap, args);
  // Taken before formatting, whose library calls may change errno. If it is 0, the message carries
  // no system error even when the attribute asks for one.
  int err = errno;
  int kind = (action & KWO_MSG_ATTR_SYS) && err ? KWO_MSG_SYSCODE_ERRNO : 0;
  kwo_msg_format(nullptr, code, kind, kind ? err : 0, static_cast<uint32_t>(action), nullptr, 0, 0,
                 &ap, 0, nullptr, &g_errstate);
  va_end(ap);
  KWO_MessageThrowErrstate(action, &g_errstate);
}

void KWO_Message(int code, int action, ...) {
  // A suppressed message is still formatted into the shared record, where
  // KWO_MessageGlobalErrstate lets the caller read it, but nothing is printed or acted on.
  if ((action & KWO_MSG_ACTION_MASK) == MSG_SUPPRESS) {
    va_list ap;
    va_start(ap, action);
    kwo_msg_format(nullptr, code, 0, 0, static_cast<uint32_t>(action), nullptr, 0, 0, &ap, 0,
                   nullptr, &g_errstate);
    va_end(ap);
    return;
  }
  va_list ap;
  va_start(ap, action);
  KWO_MessageVa(code, action, ap);
  va_end(ap);
}

void KWO_MessageFromBlockVa(KWO_MSG_BLOCK *block, int code, int action, va_list args) {
  va_list ap;
  va_copy(ap, args);
  int err = errno;
  int kind = (action & KWO_MSG_ATTR_SYS) && err ? KWO_MSG_SYSCODE_ERRNO : 0;
  kwo_msg_format(block, code, kind, kind ? err : 0, static_cast<uint32_t>(action), nullptr, 0, 0,
                 &ap, 0, nullptr, &g_errstate);
  va_end(ap);
  KWO_MessageThrowErrstate(action, &g_errstate);
}

void KWO_MessageFromBlock(KWO_MSG_BLOCK *block, int code, int action, ...) {
  va_list ap;
  va_start(ap, action);
  KWO_MessageFromBlockVa(block, code, action, ap);
  va_end(ap);
}

// Common path of the functions that are given a system code instead of reading errno. With
// MSG_SUPPRESS the record is filled and the throw returns at once, which is how the memory
// allocators report a failure through errstate.
static void syscode_va(KWO_MSG_BLOCK *block, int code, int kind, int syscode, int action,
                       KWO_MSG_ERRSTATE *rec, va_list *ap) {
  if (!rec) rec = &g_errstate;
  kwo_msg_format(block, code, kind, syscode, static_cast<uint32_t>(action), nullptr, 0, 0, ap, 0,
                 nullptr, rec);
  KWO_MessageThrowErrstate(action, rec);
}

void KWO_MessageErrno(int code, int err, int action, ...) {
  va_list ap;
  va_start(ap, action);
  syscode_va(nullptr, code, KWO_MSG_SYSCODE_ERRNO, err, action, nullptr, &ap);
  va_end(ap);
}

void KWO_MessageErrnoFromBlock(KWO_MSG_BLOCK *block, int code, int err, int action, ...) {
  va_list ap;
  va_start(ap, action);
  syscode_va(block, code, KWO_MSG_SYSCODE_ERRNO, err, action, nullptr, &ap);
  va_end(ap);
}

void KWO_MessageSyscode(int code, int kind, int syscode, int action, ...) {
  va_list ap;
  va_start(ap, action);
  syscode_va(nullptr, code, kind, syscode, action, nullptr, &ap);
  va_end(ap);
}

void KWO_MessageSyscodeFromBlock(KWO_MSG_BLOCK *block, int code, int kind, int syscode, int action,
                                 ...) {
  va_list ap;
  va_start(ap, action);
  syscode_va(block, code, kind, syscode, action, nullptr, &ap);
  va_end(ap);
}

void KWO_MessageSyscode2(int code, int kind, int syscode, int action, KWO_MSG_ERRSTATE *errstate,
                         ...) {
  va_list ap;
  va_start(ap, errstate);
  syscode_va(nullptr, code, kind, syscode, action, errstate, &ap);
  va_end(ap);
}

void KWO_MessageSyscode2FromBlock(KWO_MSG_BLOCK *block, int code, int kind, int syscode, int action,
                                  KWO_MSG_ERRSTATE *errstate, ...) {
  va_list ap;
  va_start(ap, errstate);
  syscode_va(block, code, kind, syscode, action, errstate, &ap);
  va_end(ap);
}

void KWO_MessageVarErrorFromBlock(KWO_MSG_BLOCK *block, int code, KWO_VARIABLE *var, int action) {
  // A missing variable and a variable without a name are both turned into text, so the format's
  // string argument is not null.
  const char *name = var ? KWO_VarName(var) : "<No name>";
  KWO_MessageFromBlock(block, code, action, name ? name : "");
}

void KWO_MessageVarError(int code, KWO_VARIABLE *var, int action) {
  KWO_MessageVarErrorFromBlock(nullptr, code, var, action);
}

// Defines one function for each suffix: UNDEFVAR gives KWO_MessageVE_UNDEFVAR, which issues
// KWO_M_UNDEFVAR with the variable's name.
#define KWO_VE_FUNC(suffix)                                       \
  void KWO_MessageVE_##suffix(KWO_VARIABLE *var, int action) {    \
    KWO_MessageVarErrorFromBlock(nullptr, KWO_M_##suffix, var, action); \
  }
KWO_VE_FUNC(UNDEFVAR)
KWO_VE_FUNC(NOTARRAY)
KWO_VE_FUNC(NOTSCALAR)
KWO_VE_FUNC(NOEXPR)
KWO_VE_FUNC(NOCONST)
KWO_VE_FUNC(NOFILE)
KWO_VE_FUNC(NOCOMPLEX)
KWO_VE_FUNC(NOSTRING)
KWO_VE_FUNC(NOSTRUCT)
KWO_VE_FUNC(REQSTR)
KWO_VE_FUNC(NOSCALAR)
KWO_VE_FUNC(NOMEMINT64)
KWO_VE_FUNC(STRUC_REQ)
KWO_VE_FUNC(REQPTR)
KWO_VE_FUNC(REQOBJREF)
#undef KWO_VE_FUNC

void KWO_Message_BADARRDNUM(int action) { KWO_Message(KWO_M_BADARRDNUM, action, KWO_MAX_ARRAY_DIM); }

// ---- file descriptions ----

char *KWO_MessageFileNameFromBlock(int code, KWO_MSG_BLOCK *block, int unit, const char *path,
                                   char *buf) {
  // A buffer supplied by the caller must hold KWO_MSG_FILENAME_BUFLEN bytes, the size assumed by
  // the writes below.
  if (!buf) buf = g_filename_buf;
  if (!block) block = ensure_core();
  if (!path) path = "";
  size_t flen = 0;
  if (code <= 0 && code > -block->n && block->defs[-code].format)
    flen = std::strlen(block->defs[-code].format);
  // Estimates the length of the full message to decide whether the file name goes on its own line.
  // At width 80 the limit is 77: a format of 30 characters with a unit and a path of 25 gives 85
  // and breaks, while without the unit it gives 75 and stays on one line.
  size_t need = flen + (unit != KWO_MSG_NO_UNIT ? 10 : 0) + std::strlen(path) + 20;
  bool nl = static_cast<int>(need) > line_width() - 3;
  if (unit == KWO_MSG_NO_UNIT)
    std::snprintf(buf, KWO_MSG_FILENAME_BUFLEN, "%sFile: %s", nl ? "\n" : " ", path);
  else
    std::snprintf(buf, KWO_MSG_FILENAME_BUFLEN, " Unit: %d%sFile: %s", unit, nl ? "\n" : ", ", path);
  return buf;
}

char *KWO_MessageFileName(int code, int unit, const char *path, char *buf) {
  return KWO_MessageFileNameFromBlock(code, nullptr, unit, path, buf);
}

void KWO_MessageFileSyscode2(int code, int unit, const char *path, int kind, int syscode, int action,
                             KWO_MSG_ERRSTATE *errstate) {
  // A local buffer keeps the description out of the shared one. It becomes the message's single
  // string argument.
  char buf[KWO_MSG_FILENAME_BUFLEN];
  KWO_MessageFileName(code, unit, path, buf);
  KWO_MessageSyscode2(code, kind, syscode, action, errstate, buf);
}

void KWO_MessageFileSyscode(int code, int unit, const char *path, int kind, int syscode, int action) {
  KWO_MessageFileSyscode2(code, unit, path, kind, syscode, action, nullptr);
}

void KWO_MessageFileError(int code, int unit, const char *path, int action) {
  // Kind and code 0 mean there is no system error, so no second text is printed.
  KWO_MessageFileSyscode2(code, unit, path, 0, 0, action, nullptr);
}

// ---- compile-time errors ----

void KWO_MessageCompileError(int code, int action, ...) {
  // This compile-state bit silences the report: it is merged into the message's word, and the
  // direct output below is skipped. Errors are still counted.
  const uint32_t extra = KWO_CompileState.flags & 0x10000;
  const uint32_t word = static_cast<uint32_t>(action) | extra;
  const int act = static_cast<int>(word & KWO_MSG_ACTION_MASK);
  if (act == MSG_SUPPRESS) return;
  if (act != MSG_INFO) KWO_CompileState.errors++;
  const bool printing = !(extra & 0x10000);
  if (printing && !(word & KWO_MSG_ATTR_MBOX) && KWO_ToutPendingLength())
    KWO_ToutPrintf(0x0C, "%s", "");
  int line = 0;
  const char *file = nullptr;
  if (KWO_InputStackDepth() > 0) {
    line = KWO_InputStackLine();
    file = KWO_InputStackFileName();
  }
  const char *src = KWO_CompileState.line;
  if (src && printing) {
    KWO_UicbShowCompileErr(file, line, KWO_CompileState.err_col, 1);
    if (code != KWO_M_PROGEOF) {
      size_t n = std::strlen(src);
      if (n && src[n - 1] == '\n') n--;
      KWO_ToutPrintf(0x0D, "%.*s", static_cast<int>(n), src);
      char caret[kTextLen];
      int col = KWO_CompileState.err_col;
      int i = 0;
      // Tabs from the source line are repeated so that the caret lands under the right column
      // whatever the tab width. For column 3 in a line starting with one tab, the result is a tab,
      // two blanks and the caret. The bound leaves room for the caret and the terminator.
      for (; i < col && i < kTextLen - 2; i++) caret[i] = (static_cast<size_t>(i) < n && src[i] == '\t') ? '\t' : ' ';
      caret[i++] = '^';
      caret[i] = 0;
      KWO_ToutPrintf(0x0D, "%s", caret);
    }
    // With MSG_LONGJMP the closing call at the end of this function is not reached, so it is made
    // here.
    if (act == MSG_LONGJMP && file) KWO_UicbShowCompileErr(file, line, KWO_CompileState.err_col, 0);
  }
  va_list ap;
  va_start(ap, action);
  kwo_msg_format(nullptr, code, 0, 0, word, nullptr, 0, 0, &ap, 0, nullptr, &g_errstate);
  va_end(ap);
  // The 25th error ends the compilation: if its own message returns, KWO_M_COMP_TOOMANY follows
  // with a long jump. The silencing bit is passed along.
  bool last_error = act != MSG_INFO && KWO_CompileState.errors >= 25;
  KWO_MessageThrowErrstate(static_cast<int>(word), &g_errstate);
  if (printing && file) {
    KWO_ToutPrintf(0x0D, "  At: %s, Line %d", file, line);
    KWO_UicbShowCompileErr(file, line, KWO_CompileState.err_col, 0);
  }
  if (last_error) KWO_Message(KWO_M_COMP_TOOMANY, static_cast<int>(extra | MSG_LONGJMP));
}

// ---- error state ----

void KWO_MessageResetSysvErrorState(void) {
  KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
  if (es) {
    clear_string(&es->sys_code_type);
    clear_string(&es->msg);
    clear_string(&es->sys_msg);
    es->code = 0;
    es->sys_code[0] = es->sys_code[1] = 0;
    KWO_MSG_BLOCK *core = ensure_core();
    // Message 0 of the core block stands for the state without an error, matching the code of 0
    // set above.
    set_static_string(&es->name, core->defs[0].name);
    set_static_string(&es->block, ident_text(core->name));
  }
  g_sv_msg[0] = 0;
  g_sv_sysmsg[0] = 0;
  g_last_word = 0;
  // Leaves global code 0 in the remembered error, so reissuing it after a reset has no effect.
  std::memset(&g_last, 0, sizeof g_last);
  g_tb_count = 0;
}

void KWO_MessagePrefixCommit(const char *value) {
  KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
  if (!value) value = g_prefix_default;
  // The value is copied before the old prefix is deleted, so it may point into msg_prefix itself.
  // A prefix too long for the buffer is cut.
  copy_text(g_sv_prefix, sizeof g_sv_prefix, value);
  if (es) {
    set_owned_string(&es->msg_prefix, g_sv_prefix);
    g_prefix_set = true;
  }
}

// The first source that has a value wins: the IDE preference, then the command line, then the
// environment, then the built-in default.
static const char *prefix_preference() {
  const char *v = nullptr;
  if (KWO_PrefIDEGetStr("KWO_MSG_PREFIX", &v) && v) return v;
  v = KWO_CmdLinePrefValue("KWO_MSG_PREFIX");
  if (!v) v = std::getenv("KWO_MSG_PREFIX");
  return v ? v : g_prefix_default;
}

static void prefix_committed() { KWO_MessagePrefixCommit(prefix_preference()); }

void KWO_MessageErrorStateInit(KWO_SYSVAR *) {
  KWO_MessageResetSysvErrorState();
  KWO_MessagePrefixCommit(prefix_preference());
  // Registered last, so a later commit of the preference reads the sources again and updates
  // !ERROR_STATE.
  KWO_PrefRegCommitCBKWO_MSG_PREFIX(prefix_committed);
}

void KWO_MessageResetBlocks(void) {
  // Has to come before the blocks are freed: the name in !ERROR_STATE points straight into a
  // block's table, and the remembered error points to its block.
  KWO_MessageResetSysvErrorState();
  KWO_MessagePrefixCommit(prefix_preference());
  ensure_core();
  struct Ctx {
    KWO_MSG_BLOCK *core;
  } ctx{g_core};
  KWO_RBtreeClear(
      KWO_RBtreeMessageBlocks,
      [](void *value, void *user) {
        auto *b = static_cast<KWO_MSG_BLOCK *>(value);
        // The core block survives because g_core and the code tables still use it. User tables are
        // freed with their block; static ones are left alone.
        if (b == static_cast<Ctx *>(user)->core) return;
        if (b->user && b->defs) KWO_MemFree(b->defs);
        KWO_LinkNodeFree(&g_block_pool, b, sizeof *b);
      },
      &ctx);
  // Clearing the tree removed the core block's entry as well, so it is put back under its name.
  KWO_RBtreeInsert_ID(KWO_RBtreeMessageBlocks, g_core->name, g_core, nullptr, MSG_EXIT, nullptr);
  // Numbering starts again right after the core block, so blocks defined from now on reuse the
  // global codes of the removed ones.
  g_next_base = g_core->n;
}

// ---- listings ----

}  // extern "C"

namespace {
bool same_entry(const TraceEntry &a, const TraceEntry &b) {
  // Two null pointers count as equal, so frames without a file can still form a run.
  auto eq = [](const char *x, const char *y) { return x == y || (x && y && std::strcmp(x, y) == 0); };
  return a.line == b.line && eq(a.routine, b.routine) && eq(a.file, b.file);
}
}  // namespace

std::vector<TraceEntry> kwo_fold_traceback(const std::vector<TraceEntry> &in) {
  constexpr size_t kRunShown = 3, kHead = 30, kTail = 10;
  std::vector<TraceEntry> out;
  for (size_t i = 0; i < in.size();) {
    size_t j = i + 1;
    while (j < in.size() && same_entry(in[j], in[i])) j++;
    // Shows up to three entries of a run and replaces the rest with a note: 10 equal frames from a
    // recursion become 3 lines and "... last line repeated 7 more times".
    for (size_t k = i; k < j && k < i + kRunShown; k++) out.push_back(in[k]);
    if (j - i > kRunShown)
      out.push_back({nullptr, 0, nullptr, "... last line repeated " + std::to_string(j - i - kRunShown) + " more times"});
    i = j;
  }
  // After folding, a list of more than 40 lines keeps its first 30 and last 10. A list of 50 gets
  // "... 10 more lines" in between, so both the point of the error and the outermost callers stay
  // visible.
  if (out.size() > kHead + kTail) {
    std::vector<TraceEntry> cut(out.begin(), out.begin() + kHead);
    cut.push_back({nullptr, 0, nullptr, "... " + std::to_string(out.size() - kHead - kTail) + " more lines"});
    cut.insert(cut.end(), out.end() - kTail, out.end());
    out.swap(cut);
  }
  return out;
}

namespace {
// The saved traceback folded, each line printed by print(label, name, line, file).
template <class Print>
void print_saved_traceback(const char *first_label, bool all, Print print) {
  std::vector<TraceEntry> entries;
  for (int i = 0; i < g_tb_count; i++) {
    const KWO_MSG_TRACEBACK_ENTRY &e = g_tb[i];
    entries.push_back({e.routine ? ident_text(e.routine) : "$MAIN$", e.line, e.file, {}});
    // Without all, just the innermost frame is shown.
    if (!all) break;
  }
  bool first = true;
  for (const TraceEntry &e : kwo_fold_traceback(entries)) {
    print(first ? first_label : " ", e.fold.empty() ? e.routine : e.fold.c_str(), e.fold.empty() ? e.line : 0, e.file);
    first = false;
  }
}
}  // namespace

extern "C" {

void KWO_MessagePrintTraceback(const char *label, int all) {
  KWO_MSG_BLOCK *core = ensure_core();
  // The traceback texts are read directly from the core table below, so the table has to be long
  // enough to contain them.
  if (core->n < 11) return;
  const int width = static_cast<int>(std::strlen(label));
  const char *prefix = current_prefix(0);
  // These formats go to the printer without translate_format, so they must already be plain printf
  // formats taking width, label and name, and in the full form also line and file.
  print_saved_traceback(label, all != 0, [&](const char *lab, const char *name, int line, const char *file) {
    KWO_ToutPrintf(0x01, "%s", prefix);
    if (line <= 0)
      KWO_ToutPrintf(0x0D, core->defs[-KWO_M_TRCBCK].format, width, lab, name);
    else
      KWO_ToutPrintf(0x0D, core->defs[-KWO_M_TRCBCK_FULL].format, width, lab, name, line, file ? file : "");
  });
}

void KWO_MessagePrintLast(void) {
  KWO_SYSV_ERROR_STATE *es = KWO_SysvErrorStateAddr();
  const char *prefix = current_prefix(0);
  if (es && es->msg.slen > 0) KWO_MessagePrintLines(prefix, string_text(es->msg), 0, 0x01, 1);
  if (es && es->sys_msg.slen > 0) KWO_MessagePrintLines(prefix, string_text(es->sys_msg), 1, 0x01, 1);
  KWO_MSG_BLOCK *core = ensure_core();
  if (core->n < 11) return;
  // The 21 passed below is the length of this label and has to change along with it.
  print_saved_traceback("Execution halted at: ", true, [&](const char *lab, const char *name, int line, const char *file) {
    KWO_ToutPrintf(0x01, "%s", prefix);
    if (line <= 0)
      KWO_ToutPrintf(0x05, core->defs[-KWO_M_TRCBCK].format, 21, lab, name);
    else
      KWO_ToutPrintf(0x05, core->defs[-KWO_M_TRCBCK_FULL].format, 21, lab, name, line, file ? file : "");
  });
}

void KWO_MessageHelpBlocks(KWO_HELP_OPTIONS *opts) {
  ensure_core();
  if (opts && opts->full) {
    KWO_ToutPrintf(0x0C, "Unused Message Block Structs:  %lld/%lld",
                   static_cast<long long>(KWO_LinkNodeFreeLength(&g_block_pool)),
                   static_cast<long long>(g_block_pool.total));
  }
  struct Ctx {
    KWO_HELP_OPTIONS *opts;
    int col;
  } ctx{opts, 0};
  KWO_RBtreeTraverse_ID(KWO_RBtreeMessageBlocks, &ctx, [](KWO_IDENT *, void *value, void *user) {
    auto *c = static_cast<Ctx *>(user);
    auto *b = static_cast<KWO_MSG_BLOCK *>(value);
    const char *name = ident_text(b->name);
    // A name that does not match the pattern is skipped, and the nonzero result lets the traversal
    // go on.
    if (c->opts && c->opts->names && *c->opts->names && !kwo_wild_match(c->opts->names, name))
      return 1;
    if (c->opts && c->opts->brief) return KWO_HelpPrintText(name, &c->col);
    // Shows the global codes of the first and last message: base 600 with 5 messages prints -600
    // and -604.
    KWO_ToutPrintf(0x0C, "%s, %lld messages (%lld - %lld)", name, static_cast<long long>(b->n),
                   static_cast<long long>(-b->base), static_cast<long long>(1 - b->base - b->n));
    return KWO_ToutMoreContinue();
  });
  // The brief form places several names on a line and leaves it open; a nonzero column means that
  // line still has to be ended.
  if (ctx.col) KWO_ToutPrintf(0x0C, "%s", "");
}

}  // extern "C"
