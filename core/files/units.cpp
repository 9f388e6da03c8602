// The logical-unit table: units -2 to 128, the standard units, unit creation
// and closing, GET_LUN reservations, the status checks every unit operation
// starts with, the terminal size and the HELP,/FILES listing.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/units_int.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "runtime/longjump.h"

namespace kwo_units {
int g_vax_default = 0;
}

namespace {

constexpr int kUnits = KWO_LUN_MAX - KWO_LUN_MIN + 1;
constexpr int kReserved = KWO_LUN_MAX - KWO_LUN_GET_FIRST + 1;

KWO_FILE_UNIT *g_table[kUnits];
KWO_FILE_UNIT g_std[3];
// Kept apart from the table because a unit can be reserved while closed, or open without being
// reserved.
unsigned char g_reserve[kReserved];
bool g_std_ready = false;
bool g_table_init = false;

// Terminal size: the real terminal's unless TERMINAL_SIZE set it.
int g_term_lines = -1;
int g_term_cols = -1;

// The standard units exist before start-up: standard input, output and
// error, never closed. A terminal gets the Tty attribute and standard output
// on a terminal pages its output.
void init_table() {
  if (g_table_init) return;
  g_table_init = true;
  static char n_in[] = "<stdin>", n_out[] = "<stdout>", n_err[] = "<stderr>";
  char *names[3] = {n_in, n_out, n_err};
  for (int i = 0; i < 3; i++) {
    KWO_FILE_UNIT &u = g_std[i];
    u.name = names[i];
    u.access = static_cast<int16_t>(i == 0 ? KWO_FA_READ : KWO_FA_WRITE);
    u.width = 80;
    u.flags = KWO_UF_NOCLOSE;
    if (isatty(i)) u.flags |= KWO_UF_TTY | (i == 1 ? KWO_UF_MORE : 0);
    u.stream = nullptr;
    u.transfer_count = 0;
    // Descriptors 0, 1 and 2 become units 0, -1 and -2, which with a lowest unit of -2 are the
    // table indexes 2, 1 and 0.
    g_table[-i - KWO_LUN_MIN] = &u;
  }
}

// Bounds are not checked here, so the unit has to be in range already. The reference lets callers
// fill or clear the entry.
KWO_FILE_UNIT *&slot(int unit) { return g_table[unit - KWO_LUN_MIN]; }

bool in_range(int unit) { return unit >= KWO_LUN_MIN && unit <= KWO_LUN_MAX; }

void file_msg(int code, int unit, const char *name, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageFileSyscode2(code, unit, name, KWO_MSG_SYSCODE_NONE, 0, action, err);
}

// Links a bit of the caller's check mask to the unit flag it looks at and the message sent when
// the condition fails.
struct Check {
  int bit;
  int flag;
  int code;
};
// Conditions that must not hold, then those that must, in checking order.
const Check kMustNot[] = {{KWO_FE_NOTTY, KWO_UF_TTY, KWO_M_FILE_NOTTY},
                          {KWO_FE_NOGUI, KWO_UF_GUI, KWO_M_FILE_NOGUI},
                          {KWO_FE_NOPIPE, KWO_UF_PIPE, KWO_M_FILE_NOPIPE},
                          {KWO_FE_NOXDR, KWO_UF_XDR, KWO_M_FILE_NOXDR},
                          {KWO_FE_NORAWIO, KWO_UF_RAWIO, KWO_M_FILE_NORAWIO},
                          {KWO_FE_NOCOMPRESS, KWO_UF_COMPRESS, KWO_M_FILE_NOCOMPRESS},
                          {KWO_FE_NOSOCKET, KWO_UF_SOCKET, KWO_M_FILE_NOSOCKET}};
const Check kMust[] = {{KWO_FE_STDIO, KWO_UF_STDIO, KWO_M_FILE_REQSTDIO},
                       {KWO_FE_LISTEN, KWO_UF_LISTEN, KWO_M_FILE_REQSOCKLISTEN}};

// Indexed by bit number: entry b names the unit flag 1 << b. help_line walks the same 17 bits, so
// a new flag means extending both.
const char *const kAttrNames[] = {"Tty",          "GUI",       "No Close",      "More",      "XDR",
                                  "Delete On Close", "Save/Restore", "Swap Endian", "VAX Float", "Compress",
                                  "Unix Fortran", "Pipe",      "RawIO",         "Device Special", "Stdio",
                                  "Socket",       "Listen"};

const char *access_text(int access) {
  // The low four bits of the access value are the index. Append replaces New in the text, so 11
  // and 15 both give "Read, Write, Append", and 2 and 6 both give "Write, New".
  static const char *const kText[16] = {"none",         "Read", "Write, New", "Read, Write",
                                        "none",         "Read", "Write, New", "Read, Write, New",
                                        "none",         "Read, Append", "Write, Append", "Read, Write, Append",
                                        "none",         "Read, Append", "Write, Append", "Read, Write, Append"};
  return kText[access & 15];
}

// At shutdown every open user unit that holds written data, is a pipe or
// deletes its file on close is closed.
void close_at_exit() {
  for (int u = 1; u <= KWO_LUN_MAX; u++) {
    KWO_FILE_UNIT *r = slot(u);
    if (!r || (r->flags & KWO_UF_NOCLOSE)) continue;
    if (!((r->access & KWO_FA_WRITE) || (r->flags & (KWO_UF_PIPE | KWO_UF_DELETE)))) continue;
    // Trouble with one unit must not keep the remaining ones from being closed, so a jump out of
    // the close is swallowed. Option 7 forces the close, frees the reservation and tolerates a
    // protected unit.
    try {
      KWO_FileCloseUnit(u, 7, nullptr, MSG_RET, nullptr);
    } catch (kwo::LongJump &) {
    }
  }
}

void help_line(int unit) {
  KWO_FILE_UNIT *r = slot(unit);
  bool res = kwo_units::reserved(unit);
  char line[2048];
  int n;
  if (!r) {
    n = std::snprintf(line, sizeof line, "%-4d   Closed%s", unit, res ? ", Reserved" : "");
    KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, line, static_cast<uint32_t>(n));
    return;
  }
  std::string text;
  n = std::snprintf(line, sizeof line, "%-4d   %s", unit, access_text(r->access));
  text.assign(line, static_cast<size_t>(n));
  for (int b = 0; b < 17; b++)
    if (r->flags & (1 << b)) (text += ", ") += kAttrNames[b];
  if (res) text += ", Reserved";
  const char *name = r->name ? r->name : "";
  int cols = KWO_FileTermColumns();
  // The name shares the line only if the attributes end before column 45 and it fits in the rest:
  // with 80 columns, that is at most 34 characters. Otherwise it goes on a second line, indented
  // by 10.
  if (text.size() < 45 && static_cast<int>(std::strlen(name)) < cols - 45) {
    text.append(45 - text.size(), ' ');
    text += name;
    KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, text.c_str(), static_cast<uint32_t>(text.size()));
  } else {
    KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, text.c_str(), static_cast<uint32_t>(text.size()));
    std::string second = std::string(10, ' ') + name;
    KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, second.c_str(), static_cast<uint32_t>(second.size()));
  }
}

void help_header() {
  char line[64];
  int n = std::snprintf(line, sizeof line, "Unit   Attributes%*sName", 30, "");
  KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, line, static_cast<uint32_t>(n));
}

}  // namespace

namespace kwo_units {

// The range is tested before the array is read, so any unit number may be passed; one outside the
// GET_LUN range is never reserved.
bool reserved(int unit) {
  return unit >= KWO_LUN_GET_FIRST && unit <= KWO_LUN_MAX && g_reserve[unit - KWO_LUN_GET_FIRST];
}

// Reports the first condition that fails, in a fixed order: range, user unit, open state with its
// access and attribute checks, then closed. The result is 1 when everything holds, and 0 when one
// fails and the action lets the message return.
int ensure_status(int action, int unit, int checks, KWO_MSG_ERRSTATE *err) {
  init_table();
  if (!in_range(unit)) {
    KWO_MessageSyscode2(KWO_M_FILE_BADUNIT, KWO_MSG_SYSCODE_NONE, 0, action, err, unit);
    return 0;
  }
  KWO_FILE_UNIT *r = slot(unit);
  // This bit stands for a whole set of checks and is replaced before the tests. The two sets
  // differ only in bit 0x800, which is left out for an open unit without write access.
  if (checks & KWO_FE_RANDOM) {
    checks &= ~KWO_FE_RANDOM;
    checks |= (r && !(r->access & KWO_FA_WRITE)) ? 0x25E3 : 0x2DE3;
  }
  const char *name = r && r->name ? r->name : "<unknown>";
  if ((checks & KWO_FE_USER) && unit < 1) {
    file_msg(KWO_M_FILE_RESERVED, unit, name, action, err);
    return 0;
  }
  // The access and attribute checks sit inside this block, so they have no effect unless
  // KWO_FE_OPEN is also in the mask.
  if (checks & KWO_FE_OPEN) {
    if (!r) {
      KWO_MessageSyscode2(KWO_M_FILE_NOTOPEN, KWO_MSG_SYSCODE_NONE, 0, action, err, unit);
      return 0;
    }
    if ((checks & KWO_FE_READ) && !(r->access & KWO_FA_READ)) {
      file_msg(KWO_M_FILE_NOREAD, unit, name, action, err);
      return 0;
    }
    if ((checks & KWO_FE_WRITE) && !(r->access & KWO_FA_WRITE)) {
      file_msg(KWO_M_FILE_NOWRITE, unit, name, action, err);
      return 0;
    }
    // The first hit ends the loop, so the table order decides which message a unit with several
    // unwanted attributes gets.
    for (const Check &c : kMustNot)
      if ((checks & c.bit) && (r->flags & c.flag)) {
        file_msg(c.code, unit, name, action, err);
        return 0;
      }
    for (const Check &c : kMust)
      if ((checks & c.bit) && !(r->flags & c.flag)) {
        file_msg(c.code, unit, name, action, err);
        return 0;
      }
  }
  if ((checks & KWO_FE_CLOSED) && r) {
    file_msg(KWO_M_FILE_ALRDYOPN, unit, name, action, err);
    return 0;
  }
  return 1;
}

}  // namespace kwo_units

using kwo_units::ensure_status;

extern "C" {

int KWO_FileEnsureStatus(int action, int unit, int checks) { return ensure_status(action, unit, checks, nullptr); }

// Null means either out of range or closed, and no message is sent.
KWO_FILE_UNIT *KWO_FileUnit(int unit) {
  init_table();
  return in_range(unit) ? slot(unit) : nullptr;
}

const char *KWO_FileUnitName(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  return r ? r->name : nullptr;
}

// Finds the lowest GET_LUN unit that is neither reserved nor open. If expected is given, the
// search has to end at exactly that unit; a lower free one is an error, not a substitute. The
// expected unit is accepted even when it is open, but not when it is reserved.
int KWO_FileNextUnit(int reserve, int expected, int action, KWO_MSG_ERRSTATE *err) {
  init_table();
  int found = KWO_LUN_NONE;
  for (int u = KWO_LUN_GET_FIRST; u <= KWO_LUN_MAX; u++)
    if (!g_reserve[u - KWO_LUN_GET_FIRST] && (!slot(u) || u == expected)) {
      found = u;
      break;
    }
  if (found == KWO_LUN_NONE) {
    KWO_MessageSyscode2(KWO_M_FILE_NOLUNLEFT, KWO_MSG_SYSCODE_NONE, 0, action, err);
    return KWO_LUN_NONE;
  }
  if (expected != KWO_LUN_NONE && expected != found) {
    KWO_MessageSyscode2(KWO_M_INTERR, KWO_MSG_SYSCODE_NONE, 0, action, err,
                        "unexpected LUN encountered in KWO_FileNextUnit");
    return KWO_LUN_NONE;
  }
  if (reserve) g_reserve[found - KWO_LUN_GET_FIRST] = 1;
  return found;
}

// Takes over the stream whatever happens: on success it belongs to the unit, on failure it is
// closed here, so the caller must not use it after a result of 0.
int KWO_FileUnitCreate(int unit, KWO_SFILE *s, KWO_MEMINT width, int get_lun, int action, KWO_MSG_ERRSTATE *err) {
  init_table();
  // Range and slot are tested before the reservation is made, so an unusable unit leaves none
  // behind. The failure is silent at first; once the stream is closed, the branches below find the
  // cause again and report it.
  if (!in_range(unit) || slot(unit) ||
      (get_lun && KWO_FileNextUnit(1, unit, MSG_SUPPRESS, nullptr) == KWO_LUN_NONE)) {
    KWO_MSG_ERRSTATE local{};
    KWO_SFileClose(s, 1, nullptr, MSG_SUPPRESS, &local);
    if (!in_range(unit))
      KWO_MessageSyscode2(KWO_M_FILE_BADUNIT, KWO_MSG_SYSCODE_NONE, 0, action, err, unit);
    else if (slot(unit))
      file_msg(KWO_M_FILE_ALRDYOPN, unit, slot(unit)->name, action, err);
    else
      KWO_FileNextUnit(0, unit, action, err);
    return 0;
  }
  auto *r = static_cast<KWO_FILE_UNIT *>(
      KWO_MemAllocErrstate(sizeof(KWO_FILE_UNIT), "file descriptor", MSG_SUPPRESS, nullptr));
  if (!r) {
    // Without this the unit would stay reserved with nothing open on it.
    if (get_lun) g_reserve[unit - KWO_LUN_GET_FIRST] = 0;
    KWO_SFileClose(s, 1, nullptr, MSG_SUPPRESS, nullptr);
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_NONE, 0, action, err, "file descriptor");
    return 0;
  }
  // Only the pointer is copied, so the name of the unit relies on the string held by the stream.
  r->name = s->name;
  r->access = static_cast<int16_t>(s->access);
  r->width = width <= 0 ? 80 : width;
  r->flags = s->flags;
  r->stream = s;
  r->transfer_count = 0;
  slot(unit) = r;
  return 1;
}

int KWO_FileOpenUnit(const char *path, KWO_FILE_OPEN_PARAMS *req, int action, KWO_MSG_ERRSTATE *err) {
  init_table();
  if (!path || !*path) {
    KWO_MessageSyscode2(KWO_M_FILE_NULLNAME, KWO_MSG_SYSCODE_NONE, 0, action, err);
    return KWO_LUN_NONE;
  }
  int unit = req->unit;
  if (req->get_lun) {
    // The number is only looked up here. KWO_FileUnitCreate reserves it after the file is open, so
    // a failed open has no reservation to undo.
    unit = KWO_FileNextUnit(0, KWO_LUN_NONE, action, err);
    if (unit == KWO_LUN_NONE) return KWO_LUN_NONE;
  }
  int flags = req->flags;
  if (flags & KWO_UF_VAX_FLOAT) flags &= ~KWO_UF_SWAP_ENDIAN;
  // A caller cannot request these attributes; the unit takes its final flags from the opened
  // stream.
  flags &= ~(KWO_UF_TTY | KWO_UF_GUI | KWO_UF_PIPE | KWO_UF_RAWIO | KWO_UF_DEVSPEC | KWO_UF_SOCKET | KWO_UF_LISTEN);
  int access = req->access;
  // XDR and compressed files work in one direction. Reading and writing together is refused unless
  // the file is new, in which case writing wins and the read bit is dropped.
  if (flags & (KWO_UF_XDR | KWO_UF_COMPRESS)) {
    if ((access & (KWO_FA_READ | KWO_FA_WRITE)) == (KWO_FA_READ | KWO_FA_WRITE) && !(access & KWO_FA_NEW)) {
      file_msg((flags & KWO_UF_XDR) ? KWO_M_XDR_CNTRANDW : KWO_M_FILE_CMP_CNTRANDW, unit, path, action, err);
      return KWO_LUN_NONE;
    }
    if (access & KWO_FA_WRITE) access &= ~KWO_FA_READ;
  }
  if (!ensure_status(action, unit, KWO_FE_USER | KWO_FE_CLOSED, err)) return KWO_LUN_NONE;
  if ((access & KWO_FA_APPEND) && (flags & KWO_UF_COMPRESS)) {
    KWO_MessageSyscode2(KWO_M_KEYWORD_CONFLICT, KWO_MSG_SYSCODE_NONE, 0, action, err);
    return KWO_LUN_NONE;
  }
  KWO_SFILE_PARAMS params{};
  params.options = KWO_SFP_DISK_NAME;
  KWO_SFILE *s = KWO_SFileOpen(unit, path, access, flags, req->bufsize, req->expand, &params, action, err);
  if (!s) return KWO_LUN_NONE;
  if (!KWO_FileUnitCreate(unit, s, req->width, req->get_lun, action, err)) return KWO_LUN_NONE;
  if (flags & KWO_UF_MORE) KWO_ToutMoreReset();
  if (access & KWO_FA_APPEND) {
    KWO_FILE_UNIT *r = slot(unit);
    KWO_MSG_ERRSTATE local{};
    KWO_SFILE_STAT st{};
    st.flags = r->flags;
    KWO_FILEINT size = 0;
    bool ok = true;
    // The stat supplies the end of the file as the target of the seek. A GUI unit skips it and
    // seeks to 0.
    if (!(r->flags & KWO_UF_GUI)) {
      ok = KWO_SFileStat(s, &st, MSG_SUPPRESS, &local) != 0;
      size = st.size;
    }
    if (ok) ok = KWO_SFileSeek(s, size, SEEK_SET, MSG_SUPPRESS, &local) == size;
    if (!ok) {
      // The unit already exists, so a failed positioning has to close it again. The No Close flag
      // would make that close fail and is cleared first. Option 2 is added only if this call made
      // the reservation.
      r->flags &= ~KWO_UF_NOCLOSE;
      KWO_FileCloseUnit(unit, 1 | (req->get_lun ? 2 : 0), nullptr, MSG_SUPPRESS, nullptr);
      if (err) *err = local;
      KWO_MessageThrowErrstate(action, err ? err : &local);
      return KWO_LUN_NONE;
    }
  }
  return unit;
}

int KWO_FileOpenUnitBasic(int unit, const char *path, int access, int flags, int action, KWO_MSG_ERRSTATE *err) {
  KWO_FILE_OPEN_PARAMS req{};
  req.unit = unit;
  req.access = access;
  req.flags = flags;
  req.expand = 0;
  // KWO_LUN_NONE as the unit asks for a free one, which also becomes reserved.
  req.get_lun = unit == KWO_LUN_NONE;
  return KWO_FileOpenUnit(path, &req, action, err);
}

// The bits of options are 1 to drop the unit even if closing its stream fails, 2 to give back its
// GET_LUN reservation, and 4 to leave a No Close unit open and still return 1. Without bit 1, a
// failed stream close keeps the unit in the table.
int KWO_FileCloseUnit(int unit, int options, int *exit_status, int action, KWO_MSG_ERRSTATE *err) {
  if (exit_status) *exit_status = 0;
  if (!ensure_status(action, unit, KWO_FE_USER, err)) return 0;
  KWO_FILE_UNIT *r = slot(unit);
  // Closing a closed unit succeeds, and with bit 2 it releases a unit that was reserved but never
  // opened.
  if (!r) {
    if ((options & 2) && kwo_units::reserved(unit)) g_reserve[unit - KWO_LUN_GET_FIRST] = 0;
    return 1;
  }
  if (r->flags & KWO_UF_NOCLOSE) {
    if (options & 4) return 1;
    file_msg(KWO_M_CLOSE_NOT_ALLOWED, unit, r->name, action, err);
    return 0;
  }
  const bool force = (options & 1) != 0;
  KWO_MSG_ERRSTATE local{};
  if (force) {
    KWO_SFileClose(r->stream, 1, exit_status, MSG_SUPPRESS, &local);
  } else if (!KWO_SFileClose(r->stream, 0, exit_status, action, err)) {
    return 0;
  }
  slot(unit) = nullptr;
  KWO_MemFree(r);
  if ((options & 2) && kwo_units::reserved(unit)) g_reserve[unit - KWO_LUN_GET_FIRST] = 0;
  // The error of a forced close is reported only after the slot has been cleared, so the unit can
  // be used again although the result is 0.
  if (local.global_code) {
    if (err) *err = local;
    KWO_MessageThrowErrstate(MSG_RET, &local);
    return 0;
  }
  return 1;
}

void KWO_FileCloseAll(int also_reserved, int spare_journal) {
  for (int u = 1; u < KWO_LUN_GET_FIRST; u++) {
    if (spare_journal && u == KWO_JournalUnit) continue;
    if (slot(u)) KWO_FileCloseUnit(u, 7, nullptr, MSG_LONGJMP, nullptr);
  }
  if (!also_reserved) return;
  // Closed units go through the call too, since that frees their reservation. Option 3 lacks the
  // bit that tolerates No Close units, so those are skipped by hand and stay reserved.
  for (int u = KWO_LUN_GET_FIRST; u <= KWO_LUN_MAX; u++) {
    if (spare_journal && u == KWO_JournalUnit) continue;
    KWO_FILE_UNIT *r = slot(u);
    if (r && (r->flags & KWO_UF_NOCLOSE)) continue;
    KWO_FileCloseUnit(u, 3, nullptr, MSG_LONGJMP, nullptr);
  }
}

void KWO_FileInitStdUnits(void) {
  // Keeps a repeated call from registering the exit handler twice.
  if (g_std_ready) return;
  init_table();
  g_std_ready = true;
  KWO_ExitRegister(close_at_exit);
}

int KWO_FileEOF(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r) return 0;
  if (!r->stream) {
    // Standard input is read through the C library: look one character ahead
    // unless it is a terminal, which never ends while the session runs.
    if (unit != 0 || isatty(0)) return 0;
    // On a pipe that has no data yet, this waits until a character or the end arrives. The
    // character is pushed back for the next reader.
    int c = std::getc(stdin);
    if (c == EOF) return 1;
    std::ungetc(c, stdin);
    return 0;
  }
  return KWO_SFileEOF(r->stream, MSG_IO_LONGJMP, nullptr);
}

void KWO_FileFlushUnit(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r) return;
  if (r->flags & KWO_UF_GUI) {
    KWO_UicbUpdateLog(1);
    return;
  }
  if (!r->stream) {
    // The standard units end up here; -2 flushes stderr, the others stdout.
    std::fflush(unit == -2 ? stderr : stdout);
    return;
  }
  KWO_SFileFlush(r->stream, MSG_IO_LONGJMP, nullptr);
}

KWO_FILEINT KWO_FilePos(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r || (r->flags & KWO_UF_GUI)) return 0;
  if (!r->stream) {
    // Moving by 0 from the current place only asks for the position. A pipe cannot answer, and
    // that failure is returned as 0.
    off_t p = lseek(unit == 0 ? 0 : unit == -1 ? 1 : 2, 0, SEEK_CUR);
    return p < 0 ? 0 : p;
  }
  return KWO_SFileTell(r->stream, MSG_IO_LONGJMP, nullptr);
}

int KWO_FileSetPtr(int unit, KWO_FILEINT pos, int unused, int action) {
  (void)unused;
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r || !r->stream) return 0;
  return KWO_SFileSeek(r->stream, pos, SEEK_SET, action, nullptr) == pos;
}

void KWO_FileSetClose(int unit, int allow) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r) return;
  if (allow)
    r->flags &= ~KWO_UF_NOCLOSE;
  else
    r->flags |= KWO_UF_NOCLOSE;
}

// Returns 1 only if the unit has a stdio stream, whose FILE goes into fptr. Other open units give
// 0 with name, access and flags filled in, so 0 alone does not mean closed.
int KWO_FileStat(int unit, KWO_FILE_STAT *st) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  st->name = nullptr;
  st->access = 0;
  st->flags = 0;
  st->fptr = nullptr;
  if (!r) return 0;
  st->name = r->name;
  st->access = r->access;
  st->flags = r->flags;
  if (r->stream && r->stream->ops == &KWO_SFileOpsStdio) {
    st->fptr = reinterpret_cast<FILE *>(static_cast<uintptr_t>(r->stream->handle));
    return 1;
  }
  return 0;
}

KWO_FILEINT KWO_FileSize(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r || !r->stream || (r->flags & KWO_UF_GUI)) return 0;
  KWO_SFileFlush(r->stream, MSG_IO_LONGJMP, nullptr);
  KWO_SFILE_STAT st{};
  st.flags = r->flags;
  KWO_SFileStat(r->stream, &st, MSG_IO_LONGJMP, nullptr);
  return st.size;
}

// A size that was set wins over the terminal on descriptor 1, and 24 is the fallback. A terminal
// reporting 6 lines counts as 10, one reporting 0 as unknown.
int KWO_FileTermLines(void) {
  if (g_term_lines > 0) return g_term_lines;
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row < 10 ? 10 : ws.ws_row;
  return 24;
}

int KWO_FileTermColumns(void) {
  if (g_term_cols > 0) return g_term_cols;
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col < 20 ? 20 : ws.ws_col;
  return 80;
}

// A value of -1 leaves that dimension as it is. Other values are raised to at least 10 lines or 20
// columns, so what is stored is positive and from then on hides the real terminal size.
void KWO_FileTermSetSize(int lines, int columns) {
  if (lines != -1) g_term_lines = lines < 10 ? 10 : lines;
  if (columns != -1) g_term_cols = columns < 20 ? 20 : columns;
}

void KWO_FileHelpUnit(int unit) { help_line(unit); }

void KWO_FileHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts) {
  (void)opts;
  init_table();
  if (argc > 0) {
    std::vector<KWO_LONG> units;
    for (int i = 0; i < argc; i++) {
      KWO_MEMINT n = 0;
      char *data = nullptr;
      KWO_VARIABLE *v = KWO_VarTypeConvert(argv[i], TYP_LONG);
      KWO_VarGetData(v, &n, &data, 0);
      for (KWO_MEMINT k = 0; k < n; k++) {
        KWO_LONG u;
        std::memcpy(&u, data + k * 4, 4);
        units.push_back(u);
      }
      if (v != argv[i]) KWO_Deltmp(v);
    }
    // All units are checked before the header is printed, so a bad one does not leave a partial
    // listing.
    for (KWO_LONG u : units)
      if (!in_range(u)) KWO_Message(KWO_M_FILE_BADUNIT, MSG_LONGJMP, u);
    help_header();
    for (KWO_LONG u : units) help_line(u);
    return;
  }
  // The header waits for the first unit to list, so nothing is printed when none is open or
  // reserved. The loop starts at 1, so the standard units are shown only when asked for by number.
  bool header = false;
  for (int u = 1; u <= KWO_LUN_MAX; u++) {
    if (!slot(u) && !kwo_units::reserved(u)) continue;
    if (!header) help_header();
    header = true;
    help_line(u);
  }
}

}  // extern "C"
