// Unit routines: EOF, FLUSH, FSTAT, POINT_LUN, TRUNCATE_LUN, SKIP_LUN,
// COPY_LUN, FILE_POLL_INPUT, TERMINAL_SIZE and VAX_FLOAT.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/units_int.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "runtime/areas.h"

namespace {

using kwo_units::ensure_status;

using KwFree = KWO_KWFreeGuard;

// The masks share the bits of 0x24E2, with 0x08 added for a source and 0x10 for a destination, so
// a change to the common conditions has to be made in all three.
constexpr int kPositionChecks = 0x24E2;  // open; not Tty, GUI, Pipe, RawIO, Socket
constexpr int kSourceChecks = 0x24EA;    // the same, readable
constexpr int kDestChecks = 0x24F2;      // the same, writable

// The stream of an open unit; the standard units have none.
KWO_SFILE *unit_stream(int unit) {
  // The table entry is used without a null test, so callers run ensure_status with an open check
  // first.
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r->stream) KWO_MessageFileError(KWO_M_FILE_RESERVED, unit, r->name, MSG_IO_LONGJMP);
  return r->stream;
}

// Every element of the argument as unit numbers.
std::vector<KWO_LONG> unit_list(KWO_VARIABLE *v) {
  // A pointer other than v is a temporary to release below; the values are copied out before that,
  // so the list does not depend on it.
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(c, &n, &data, 0);
  std::vector<KWO_LONG> out(static_cast<size_t>(n));
  if (n) std::memcpy(out.data(), data, static_cast<size_t>(n) * 4);
  if (c != v) KWO_Deltmp(c);
  return out;
}

KWO_VARIABLE *rtn_eof(int argc, KWO_VARIABLE *argv[]) {
  (void)argc;
  int unit = KWO_LongScalar(argv[0]);
  // The open check matters because KWO_FileEOF answers 0 for a closed unit, which would look like
  // a file with data left.
  ensure_status(MSG_IO_LONGJMP, unit, KWO_FE_OPEN | KWO_FE_NORAWIO, nullptr);
  return KWO_GettmpInt(static_cast<KWO_INT>(KWO_FileEOF(unit) ? 1 : 0));
}

void rtn_flush(int argc, KWO_VARIABLE *argv[]) {
  for (int i = 0; i < argc; i++) {
    int unit = KWO_LongScalar(argv[i]);
    // A mask of 0 tests only the unit range, so a closed unit is accepted and its flush does
    // nothing.
    ensure_status(MSG_IO_LONGJMP, unit, 0, nullptr);
    KWO_FileFlushUnit(unit);
  }
}

// Stores a value into the tag of a one-element structure.
void put_tag(char *data, KWO_STRUCTDEF *def, int tag, const void *src, size_t n) {
  // Nothing compares n with the width of the tag, so the caller has to pass the right size for the
  // definition in use.
  KWO_MEMINT off = KWO_StructTagInfoByIndex(def, tag, MSG_LONGJMP, nullptr);
  std::memcpy(data + off, src, n);
}

// The numbers are gathered first because their size decides which structure is built. Tags are
// then filled by index: 0 the unit, 1 the name, 2 to 9 the flags, 10 to 12 the times, 13 to 16 the
// counters. Both definitions have to keep that order.
KWO_VARIABLE *rtn_fstat(int argc, KWO_VARIABLE *argv[]) {
  (void)argc;
  KWO_VARIABLE *a = argv[0];
  int unit = (a->flags & VAR_FILE) ? a->value.arr->file_unit : KWO_LongScalar(a);
  ensure_status(MSG_IO_LONGJMP, unit, 0, nullptr);
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  KWO_LONG64 tc = 0, cur = 0, size = 0, atime = 0, ctime = 0, mtime = 0;
  if (r) {
    tc = r->transfer_count;
    if (r->stream && !(r->flags & KWO_UF_GUI)) {
      // Pending output is flushed before the stat so that the reported size includes it.
      KWO_SFileFlush(r->stream, MSG_IO_LONGJMP, nullptr);
      KWO_SFILE_STAT st{};
      st.flags = r->flags;
      KWO_SFileStat(r->stream, &st, MSG_IO_LONGJMP, nullptr);
      size = st.size;
      atime = st.atime;
      ctime = st.ctime;
      mtime = st.mtime;
    }
    cur = KWO_FilePos(unit);
  }
  const KWO_LONG64 big = 2147483647;
  // One value beyond the limit widens all four counters: a size of 3000000000 selects the 64-bit
  // structure, while exactly 2147483647 still fits the 32-bit one.
  const bool l64 = tc > big || cur > big || size > big;
  KWO_STRUCTDEF *def = l64 ? KWO_StructDefFstat64() : KWO_StructDefFstat();
  KWO_VARIABLE *res;
  KWO_MEMINT dims[1] = {1};
  char *data = KWO_MakeTempStruct(def, 1, dims, &res, 1);
  KWO_LONG u = unit;
  put_tag(data, def, 0, &u, 4);
  // A closed unit gets only its number filled in.
  if (!r) return res;
  KWO_STRING *name =
      reinterpret_cast<KWO_STRING *>(data + KWO_StructTagInfoByIndex(def, 1, MSG_LONGJMP, nullptr));
  KWO_StrStore(name, r->name ? r->name : "");
  // The order is that of the tags from index 2 on. The first entry can be a constant 1 because
  // closed units have already returned.
  const UCHAR bools[8] = {1,
                          static_cast<UCHAR>((r->flags & KWO_UF_TTY) != 0),
                          static_cast<UCHAR>((r->flags & KWO_UF_GUI) != 0),
                          static_cast<UCHAR>((r->flags & (KWO_UF_TTY | KWO_UF_GUI)) != 0),
                          static_cast<UCHAR>((r->flags & KWO_UF_XDR) != 0),
                          static_cast<UCHAR>((r->flags & KWO_UF_COMPRESS) != 0),
                          static_cast<UCHAR>((r->access & KWO_FA_READ) != 0),
                          static_cast<UCHAR>((r->access & KWO_FA_WRITE) != 0)};
  for (int t = 0; t < 8; t++) put_tag(data, def, 2 + t, &bools[t], 1);
  put_tag(data, def, 10, &atime, 8);
  put_tag(data, def, 11, &ctime, 8);
  put_tag(data, def, 12, &mtime, 8);
  const KWO_LONG64 tail[4] = {tc, cur, size, 0};
  for (int t = 0; t < 4; t++) {
    if (l64) {
      put_tag(data, def, 13 + t, &tail[t], 8);
    } else {
      KWO_LONG v = static_cast<KWO_LONG>(tail[t]);
      put_tag(data, def, 13 + t, &v, 4);
    }
  }
  return res;
}

// The sign of the unit selects the direction: POINT_LUN, 5, 100 moves unit 5 to byte 100, while
// POINT_LUN, -5, p stores the position of unit 5 in p.
void rtn_point_lun(int argc, KWO_VARIABLE *argv[]) {
  (void)argc;
  int given = KWO_LongScalar(argv[0]);
  // A negative unit asks for the position; the most negative LONG has no
  // positive counterpart and is refused as the unit given.
  int unit = given < 0 && given != INT32_MIN ? -given : given;
  ensure_status(MSG_IO_LONGJMP, unit, kPositionChecks, nullptr);
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (given < 0) {
    KWO_VARIABLE *out = argv[1];
    // The position is written back to the caller, so a constant or a temporary cannot receive it.
    if (out->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(out, MSG_LONGJMP);
    KWO_VarCopy(KWO_GettmpLong64(KWO_FilePos(unit)), out);
    return;
  }
  KWO_LONG64 pos = KWO_Long64Scalar(argv[1]);
  if (pos < 0) {
    char buf[KWO_MSG_FILENAME_BUFLEN];
    KWO_MessageFileName(KWO_M_FILE_NEGPOINT, unit, r->name, buf);
    KWO_MessageSyscode2(KWO_M_FILE_NEGPOINT, KWO_MSG_SYSCODE_NONE, 0, MSG_IO_LONGJMP, nullptr,
                        static_cast<long long>(pos), buf);
  }
  KWO_SFileSeek(unit_stream(unit), pos, SEEK_SET, MSG_IO_LONGJMP, nullptr);
}

void rtn_truncate_lun(int argc, KWO_VARIABLE *argv[]) {
  // Units are checked and truncated one at a time, so when a later one fails the earlier ones have
  // already been cut.
  for (int i = 0; i < argc; i++)
    for (KWO_LONG unit : unit_list(argv[i])) {
      ensure_status(MSG_IO_LONGJMP, unit, kDestChecks, nullptr);
      KWO_SFileTruncate(unit_stream(unit), MSG_LONGJMP, nullptr);
    }
}

// Filled through the offsets in kCopyKw, so the type of each field has to agree with its table
// entry.
struct CopyKw {
  int free_required;
  int eof;
  int lines;
  KWO_VARIABLE *count;
};
#define CP_OFF(f) KWO_KW_OFFSETOF2(CopyKw, f)
KWO_KWDEF kCopyKw[] = {{"EOF", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CP_OFF(eof)},
                       {"LINES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CP_OFF(lines)},
                       {"TRANSFER_COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, CP_OFF(count)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CP_OFF

// SKIP_LUN (no destination) and COPY_LUN.
void copy_lun(int argc, KWO_VARIABLE *argv[], char *argk, bool copy) {
  CopyKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, kCopyKw, plain, 1, &kw);
  KwFree guard{&kw.free_required};
  // The count follows the units: plain[2] for COPY_LUN, which takes two, and plain[1] for
  // SKIP_LUN, which takes one.
  const int count_at = copy ? 2 : 1;
  // A count of -1 means none was given, and EOF is passed on the same way. A negative count from
  // the caller becomes 0, so that -1 as an argument is not mistaken for a missing count.
  KWO_LONG64 count = -1;
  if (n > count_at && !kw.eof) {
    count = KWO_Long64Scalar(plain[count_at]);
    if (count < 0) count = 0;
  }
  int from = KWO_LongScalar(plain[0]);
  ensure_status(MSG_IO_LONGJMP, from, kSourceChecks, nullptr);
  KWO_SFILE *out = nullptr;
  if (copy) {
    int to = KWO_LongScalar(plain[1]);
    ensure_status(MSG_IO_LONGJMP, to, kDestChecks, nullptr);
    out = unit_stream(to);
  }
  KWO_SFILE *in = unit_stream(from);
  if (kw.count) KWO_VarCopy(KWO_GettmpLong64(0), kw.count);
  KWO_LONG64 moved = 0;
  // Errors are collected instead of raised, so that TRANSFER_COUNT can be stored before the jump
  // at the end and shows what was moved before the failure.
  KWO_MSG_ERRSTATE err{};
  if (kw.lines)
    KWO_FileOpCopyLines(in, out, count, &moved, MSG_SUPPRESS, &err);
  else
    KWO_FileOpCopyBytes(in, out, count, &moved, MSG_SUPPRESS, &err);
  if (kw.count) KWO_VarCopy(KWO_GettmpLong64(moved), kw.count);
  if (err.global_code) KWO_MessageThrowErrstate(MSG_IO_LONGJMP, &err);
}

void rtn_skip_lun(int argc, KWO_VARIABLE *argv[], char *argk) { copy_lun(argc, argv, argk, false); }
void rtn_copy_lun(int argc, KWO_VARIABLE *argv[], char *argk) { copy_lun(argc, argv, argk, true); }

struct PollKw {
  int free_required;
  KWO_VARIABLE *count;
  // Tells a TIMEOUT of 0 apart from a missing one, which is passed on as -1.0.
  int timeout_there;
  double timeout;
};
#define PL_OFF(f) KWO_KW_OFFSETOF2(PollKw, f)
KWO_KWDEF kPollKw[] = {
    {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, PL_OFF(count)},
    {"TIMEOUT", TYP_DOUBLE, 1, 0, reinterpret_cast<int *>(PL_OFF(timeout_there)), PL_OFF(timeout)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PL_OFF

KWO_VARIABLE *rtn_file_poll_input(int argc, KWO_VARIABLE *argv[], char *argk) {
  PollKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, kPollKw, plain, 1, &kw);
  KwFree guard{&kw.free_required};
  KWO_VARIABLE *units_var = plain[0];
  std::vector<KWO_LONG> units = unit_list(units_var);
  std::vector<KWO_SFILE *> streams;
  for (KWO_LONG u : units) {
    ensure_status(MSG_LONGJMP, u, KWO_FE_OPEN | KWO_FE_READ, nullptr);
    streams.push_back(unit_stream(u));
  }
  KWO_VARIABLE *res;
  UCHAR *ready;
  // An array argument gives a BYTE array of the same dimensions, a scalar gives a single BYTE.
  // Either way ready points into the result, so the poll writes its answers straight there.
  if (units_var->flags & VAR_ARRAY) {
    ready = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, units_var->value.arr->n_dim,
                                                        units_var->value.arr->dim, KWO_ARR_INI_ZERO, &res));
  } else {
    res = KWO_GettmpByte(0);
    ready = &res->value.c;
  }
  double timeout = kw.timeout_there ? kw.timeout : -1.0;
  // A failed wait is reported and gives COUNT -1.
  int got = KWO_SFilePollInput(static_cast<int>(streams.size()), streams.data(), ready, timeout, MSG_RET, nullptr);
  if (kw.count) KWO_VarCopy(KWO_GettmpLong64(got), kw.count);
  return res;
}

// A missing, zero or negative argument leaves that dimension alone. TERMINAL_SIZE(5, 0) asks for 5
// columns, which KWO_FileTermSetSize raises to 20, and keeps the lines. The result holds the sizes
// after the change, columns first.
KWO_VARIABLE *rtn_terminal_size(int argc, KWO_VARIABLE *argv[]) {
  int cols = argc > 0 ? KWO_LongScalar(argv[0]) : 0;
  int lines = argc > 1 ? KWO_LongScalar(argv[1]) : 0;
  KWO_FileTermSetSize(lines > 0 ? lines : -1, cols > 0 ? cols : -1);
  KWO_VARIABLE *res;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_ZERO, &res));
  d[0] = KWO_FileTermColumns();
  d[1] = KWO_FileTermLines();
  return res;
}

struct VaxKw {
  int free_required;
  int unit_there;
  KWO_LONG unit;
};
KWO_KWDEF kVaxKw[] = {{"FILE_UNIT", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(VaxKw, unit_there)),
                       KWO_KW_OFFSETOF2(VaxKw, unit)},
                      {nullptr, 0, 0, 0, nullptr, nullptr}};

// With FILE_UNIT this only reads the flag of that unit and accepts no positional argument. Without
// it, the result is the default from before the call, even when the argument changes it, so a
// caller can restore it later.
KWO_VARIABLE *rtn_vax_float(int argc, KWO_VARIABLE *argv[], char *argk) {
  VaxKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, kVaxKw, plain, 1, &kw);
  KwFree guard{&kw.free_required};
  if (kw.unit_there) {
    if (n > 0) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    ensure_status(MSG_IO_LONGJMP, kw.unit, KWO_FE_OPEN, nullptr);
    return KWO_GettmpLong((KWO_FileUnit(kw.unit)->flags & KWO_UF_VAX_FLOAT) ? 1 : 0);
  }
  KWO_LONG old = kwo_units::g_vax_default;
  if (n > 0) kwo_units::g_vax_default = KWO_VarIsTrue(plain[0], 0) ? 1 : 0;
  return KWO_GettmpLong(old);
}

#define RTN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// A routine that takes argk needs KWO_SYSFUN_DEF_F_KEYWORDS in its row. The cast in RTN hides the
// signature, so the compiler does not notice a mismatch.
KWO_SYSFUN_DEF2 kUnitFunctions[] = {
    {RTN(rtn_eof), "EOF", 1, 1, 0, nullptr},
    {RTN(rtn_file_poll_input), "FILE_POLL_INPUT", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_fstat), "FSTAT", 1, 1, 0, nullptr},
    {RTN(rtn_terminal_size), "TERMINAL_SIZE", 0, 2, 0, nullptr},
    {RTN(rtn_vax_float), "VAX_FLOAT", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 kUnitProcedures[] = {
    {RTN(rtn_copy_lun), "COPY_LUN", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_flush), "FLUSH", 1, KWO_MAXPARAMS, 0, nullptr},
    {RTN(rtn_point_lun), "POINT_LUN", 2, 2, 0, nullptr},
    {RTN(rtn_skip_lun), "SKIP_LUN", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_truncate_lun), "TRUNCATE_LUN", 1, KWO_MAXPARAMS, 0, nullptr},
};
#undef RTN

}  // namespace

void kwo_register_units_routines(void) {
  // The second argument is 1 for the functions and 0 for the procedures.
  KWO_SysRtnAdd(kUnitFunctions, 1, static_cast<int>(sizeof kUnitFunctions / sizeof kUnitFunctions[0]));
  KWO_SysRtnAdd(kUnitProcedures, 0, static_cast<int>(sizeof kUnitProcedures / sizeof kUnitProcedures[0]));
  kwo_units::register_open_routines();
}
