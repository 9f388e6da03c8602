// The language routines that work on files by name: FILE_BASENAME,
// FILE_DIRNAME, FILE_EXPAND_PATH, FILE_CHMOD, FILE_COPY, FILE_MOVE,
// FILE_DELETE, FILE_MKDIR, FILE_INFO, FILE_TEST, FILE_SAME, FILE_LINES,
// FILE_MODTIME, FILE_READLINK, GET_DRIVE_LIST and PATH_SEP. Each checks and
// converts its arguments and calls the path layer and the file-system layer
// once per element.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/fileroutines_int.h"
#include "kwo.h"
#include "kwo/fileops.h"
#include "runtime/areas.h"

namespace kwo_filertn {

// Returns a view, not a copy: e.s points straight into the variable's own data, so the view is
// good only while v lives and keeps its value. A non-string argument is raised as an error here,
// which is why callers use the elements without a type check of their own.
StrElts string_arg(KWO_VARIABLE *v) {
  KWO_VarEnsureSimple(v);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  StrElts e;
  char *data = nullptr;
  KWO_VarGetData(v, &e.n, &data, 0);
  e.s = reinterpret_cast<KWO_STRING *>(data);
  return e;
}

// Cuts the text at KWO_PATH_MAX so that to_buf can copy it without a length check. Routines that
// must not act on a shortened name, such as file_info and file_test, check the length themselves
// first.
std::string elt_path(const KWO_STRING &s) {
  std::string t = str_text(s);
  if (t.size() > KWO_PATH_MAX) t.resize(KWO_PATH_MAX);
  return t;
}

// Makes a temporary with the shape of tmpl but the given type, so a scalar argument gives a scalar
// answer and an array gives an array. The caller fills it through *data; sdef is null except for
// structure results.
KWO_VARIABLE *result_like(KWO_VARIABLE *tmpl, int type, KWO_STRUCTDEF *sdef, char **data) {
  KWO_VARIABLE *res = nullptr;
  char *d = KWO_VarMakeTempFromTemplate(tmpl, type, sdef, &res, 1);
  if (type == TYP_STRING) res->flags |= VAR_DYNAMIC;
  *data = d;
  return res;
}

// Raises an error when the expansion fails. Callers that must carry on after a failure call
// KWO_FilePathExpand themselves with MSG_SUPPRESS.
void expand_in_place(char *path, bool noexpand) {
  if (!noexpand) KWO_FilePathExpand(path, MSG_LONGJMP);
}

}  // namespace kwo_filertn

using namespace kwo_filertn;

namespace {

// Copies a path element into a working buffer of KWO_PATH_BUFSIZE.
void to_buf(char *buf, const KWO_STRING &s) {
  std::string t = elt_path(s);
  // The + 1 brings the terminating zero along. With elt_path's limit this writes at most
  // KWO_PATH_MAX + 1 bytes, which a buffer of KWO_PATH_BUFSIZE has to hold.
  std::memcpy(buf, t.c_str(), t.size() + 1);
}

// Sets a scalar LONG in a caller's variable, used for output keywords. The union member written
// must match the type code passed with it.
void store_long(KWO_VARIABLE *out, KWO_LONG v) {
  KWO_ALLTYPES a{};
  a.l = v;
  KWO_StoreScalar(out, TYP_LONG, &a);
}

// ---- FILE_BASENAME, FILE_DIRNAME, FILE_EXPAND_PATH

KWO_VARIABLE *file_basename(int argc, KWO_VARIABLE *argv[], char *argk) {
  // fold_there records that the keyword was given and fold holds its value, so FOLD_CASE=0 behaves
  // like leaving it out.
  struct KW_RESULT {
    int free_required;
    int fold_there;
    KWO_LONG fold;
  } kw{};
  // The entries stand in alphabetical order, as in the other keyword tables here; keep that order
  // when adding one. The offsets tie each entry to a field of KW_RESULT, so a change of type there
  // needs the same change in the table.
  static KWO_KWDEF table[] = {
      {"FOLD_CASE", TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(fold_there), KWO_KW_OFFSETOF(fold)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  // Takes the address of a field in kw, so kw must outlive it. Being declared after kw, it is
  // destroyed first on each return.
  KwFree release{&kw.free_required};
  StrElts in = string_arg(plain[0]);
  std::string suffix;
  if (n > 1) {
    StrElts sx = string_arg(plain[1]);
    // One suffix serves all paths: only the first element of a suffix array counts. An empty array
    // or an empty string leaves suffix empty, and the loop then passes null for "no suffix".
    if (sx.n > 0) suffix = str_text(sx.s[0]);
  }
  // File names are case-sensitive here: the suffix compares exactly unless
  // FOLD_CASE asks otherwise.
  int opt = (kw.fold_there && kw.fold) ? 2 : 1;
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(plain[0], TYP_STRING, nullptr, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  char buf[KWO_PATH_BUFSIZE], part[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    to_buf(buf, in.s[i]);
    KWO_FilePathBasename(buf, suffix.empty() ? nullptr : suffix.c_str(), opt, part);
    KWO_StrStore(&out[i], part);
  }
  return res;
}

// The path is not expanded here, so the answer comes from the text as given. MARK_DIRECTORY
// reaches the path layer as a plain true or false.
KWO_VARIABLE *file_dirname(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int mark;
  } kw{};
  static KWO_KWDEF table[] = {{"MARK_DIRECTORY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(mark)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  StrElts in = string_arg(plain[0]);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(plain[0], TYP_STRING, nullptr, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  char buf[KWO_PATH_BUFSIZE], part[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    to_buf(buf, in.s[i]);
    KWO_FilePathDirname(kw.mark != 0, 1, buf, part);
    KWO_StrStore(&out[i], part);
  }
  return res;
}

// Registered without keywords, so argv holds just the one positional argument and is read
// directly, with no keyword pass. One path that cannot be expanded ends the whole call with an
// error.
KWO_VARIABLE *file_expand_path(int argc, KWO_VARIABLE *argv[], char *argk) {
  StrElts in = string_arg(argv[0]);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(argv[0], TYP_STRING, nullptr, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  char buf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    to_buf(buf, in.s[i]);
    KWO_FilePathExpand(buf, MSG_LONGJMP);
    KWO_StrStore(&out[i], buf);
  }
  return res;
}

// ---- FILE_CHMOD

void file_chmod(int argc, KWO_VARIABLE *argv[], char *argk) {
  enum { A_X, A_R, A_W, G_X, G_R, G_W, O_X, O_R, O_W, U_X, U_R, U_W, NBITS };
  // Indexed by the enum above, so the two must change together: entry G_W is 020, entry U_X is
  // 0100. The A_ entries cover owner, group and others at once.
  static const int bits[NBITS] = {0111, 0444, 0222, 010, 040, 020, 01, 04, 02, 0100, 0400, 0200};
  struct KW_RESULT {
    int free_required;
    int there[NBITS];
    KWO_LONG value[NBITS];
    int noexpand;
  } kw{};
// Both offsets are needed because a keyword set to zero has a meaning of its own: it takes the
// permission away, while an absent keyword leaves the bit alone.
#define PERM_KW(name, i) \
  { name, TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(there[i]), KWO_KW_OFFSETOF(value[i]) }
  static KWO_KWDEF table[] = {PERM_KW("A_EXECUTE", A_X),
                              PERM_KW("A_READ", A_R),
                              PERM_KW("A_WRITE", A_W),
                              PERM_KW("G_EXECUTE", G_X),
                              PERM_KW("G_READ", G_R),
                              PERM_KW("G_WRITE", G_W),
                              {"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
                              PERM_KW("O_EXECUTE", O_X),
                              PERM_KW("O_READ", O_R),
                              PERM_KW("O_WRITE", O_W),
                              PERM_KW("U_EXECUTE", U_X),
                              PERM_KW("U_READ", U_R),
                              PERM_KW("U_WRITE", U_W),
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PERM_KW
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  StrElts files = string_arg(plain[0]);
  // Nonzero keywords gather in set, zero ones in clear. U_WRITE=1 with G_READ=0 gives set 0200 and
  // clear 040.
  int set = 0, clear = 0;
  bool any_kw = false;
  for (int i = 0; i < NBITS; i++) {
    if (!kw.there[i]) continue;
    any_kw = true;
    if (kw.value[i])
      set |= bits[i];
    else
      clear |= bits[i];
  }
  bool have_mode = n > 1;
  int mode = 0;
  if (have_mode) {
    KWO_VarEnsureSimple(plain[1]);
    mode = (int)KWO_LongScalar(plain[1]);
  } else if (!any_kw) {
    return;  // neither a mode nor a permission keyword: nothing changes
  }
  char buf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < files.n; i++) {
    to_buf(buf, files.s[i]);
    expand_in_place(buf, kw.noexpand != 0);
    int m;
    if (have_mode) {
      // Clearing comes last, so it wins where the masks overlap. Mode 0644 with A_EXECUTE=1 and
      // O_EXECUTE=0 gives 0755, then 0754.
      m = (set | mode) & ~clear;
    } else {
      // Without a mode argument each file's own permissions are the base, so they are read anew
      // for each file; a file whose status cannot be read raises an error before its mode is
      // touched.
      KWO_FILEOP_STAT st{};
      KWO_FileOpStat(buf, &st, MSG_LONGJMP, nullptr);
      m = (set | st.permission) & ~clear;
    }
    KWO_FileOpChmod(buf, m, MSG_LONGJMP, nullptr);
  }
}

// ---- FILE_COPY and FILE_MOVE

struct CopyKw {
  // Declared outside the function because the shared table below takes offsets into it. Many
  // entries point at the one options field with different bits, which builds the mask handed to
  // KWO_FileOpCopyMove.
  int free_required;
  int options;
  int noexpand;
  int hardlink;
};

enum { KW_COPY = 1, KW_MOVE = 2, KW_LINK = 4 };
// The third column is a mask of the routines that accept the keyword, matched against the mask
// copy_or_move passes. FILE_MOVE thus takes ALLOW_SAME, NOEXPAND_PATH, OVERWRITE,
// REQUIRE_DIRECTORY and VERBOSE, but not RECURSIVE or FORCE.
KWO_KWDEF copy_move_table[] = {
    {"ALLOW_SAME", TYP_LONG, KW_COPY | KW_MOVE | KW_LINK, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_ALLOW_SAME, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"COPY_NAMED_PIPE", TYP_LONG, KW_COPY, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_COPY_NAMED_PIPE, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"COPY_SYMLINK", TYP_LONG, KW_COPY, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_COPY_SYMLINK, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"FORCE", TYP_LONG, KW_COPY, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_FORCE, nullptr, KWO_KW_OFFSETOF2(CopyKw, options)},
    {"HARDLINK", TYP_LONG, KW_LINK, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(CopyKw, hardlink)},
    {"NOEXPAND_PATH", TYP_LONG, KW_COPY | KW_MOVE | KW_LINK, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(CopyKw, noexpand)},
    {"NOMMAP", TYP_LONG, KW_COPY, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_NOMMAP, nullptr, KWO_KW_OFFSETOF2(CopyKw, options)},
    {"OVERWRITE", TYP_LONG, KW_COPY | KW_MOVE, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_OVERWRITE, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"RECURSIVE", TYP_LONG, KW_COPY, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_RECURSIVE, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"REQUIRE_DIRECTORY", TYP_LONG, KW_COPY | KW_MOVE, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_REQUIRE_DIRECTORY, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {"VERBOSE", TYP_LONG, KW_COPY | KW_MOVE | KW_LINK, KWO_KWF_VALUE | (int)KWO_FILEOP_CP_VERBOSE, nullptr,
     KWO_KW_OFFSETOF2(CopyKw, options)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Does the work of both FILE_COPY and FILE_MOVE; op selects the accepted keywords and is passed on
// to the file layer. Sources are handled in order and an error ends the call, so transfers
// finished before it stay done.
void copy_or_move(int op, int argc, KWO_VARIABLE *argv[], char *argk) {
  CopyKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, copy_move_table, plain, op == KWO_FILEOP_COPY ? KW_COPY : KW_MOVE, &kw);
  KwFree release{&kw.free_required};
  StrElts src = string_arg(plain[0]);
  StrElts dst = string_arg(plain[1]);
  bool dst_array = (plain[1]->flags & VAR_ARRAY) != 0;
  // An array of destinations pairs with the sources by index and needs the same count. A scalar
  // destination is shared by all sources, which is why the loop below picks index i or 0.
  if (dst_array && dst.n != src.n) KWO_Message(KWO_M_REQSAMENUMELTS, MSG_LONGJMP);
  int options = kw.options;
  // Several sources sent to one plain file name would land on top of each other, so the
  // destination must then be a directory. The test is on being an array, so a source array of one
  // element sets the option too.
  if ((plain[0]->flags & VAR_ARRAY) && !dst_array) options |= KWO_FILEOP_CP_REQUIRE_DIRECTORY;
  bool noexpand = kw.noexpand != 0;
  char sbuf[KWO_PATH_BUFSIZE], dbuf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < src.n; i++) {
    to_buf(dbuf, dst.s[dst_array ? i : 0]);
    expand_in_place(dbuf, noexpand);
    to_buf(sbuf, src.s[i]);
    // With NOEXPAND_PATH the source goes through as written: it is neither matched as a pattern
    // nor expanded.
    if (noexpand) {
      KWO_FileOpCopyMove(op, options, sbuf, dbuf, MSG_LONGJMP, nullptr);
    } else if (KWO_FilePathNeedsExpansion(sbuf)) {
      KWO_MEMINT count = 0;
      // Keeps the match list alive for the loop below, since m points into its data and does not
      // own the strings.
      TempHold matches(KWO_FilePathGlob(sbuf, &count));
      // A pattern that matches nothing is an error, not an empty copy.
      if (count == 0) KWO_MessageFileError(KWO_M_FILE_CNTEXPPATH, KWO_MSG_NO_UNIT, sbuf, MSG_LONGJMP);
      StrElts m = string_arg(matches.v);
      // Decided per source, in a separate variable, so that one pattern with many matches does not
      // tighten the rule for the next source. A pattern with one match may go to a plain file
      // name; with three matches it needs a directory.
      int opts = options | (count > 1 ? KWO_FILEOP_CP_REQUIRE_DIRECTORY : 0);
      for (KWO_MEMINT j = 0; j < m.n; j++) {
        std::string name = str_text(m.s[j]);
        KWO_FileOpCopyMove(op, opts, name.c_str(), dbuf, MSG_LONGJMP, nullptr);
      }
    } else {
      KWO_FilePathExpand(sbuf, MSG_LONGJMP);
      KWO_FileOpCopyMove(op, options, sbuf, dbuf, MSG_LONGJMP, nullptr);
    }
  }
}

void file_copy(int argc, KWO_VARIABLE *argv[], char *argk) { copy_or_move(KWO_FILEOP_COPY, argc, argv, argk); }
void file_move(int argc, KWO_VARIABLE *argv[], char *argk) { copy_or_move(KWO_FILEOP_MOVE, argc, argv, argk); }

// ---- FILE_DELETE and FILE_MKDIR

void file_delete(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int options;
    int noexpand;
    int quiet;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ALLOW_NONEXISTENT", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_DEL_ALLOW_NONEXISTENT, nullptr,
       KWO_KW_OFFSETOF(options)},
      {"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
      {"QUIET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(quiet)},
      {"RECURSIVE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_DEL_RECURSIVE, nullptr, KWO_KW_OFFSETOF(options)},
      {"RECYCLE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_DEL_RECYCLE, nullptr, KWO_KW_OFFSETOF(options)},
      {"VERBOSE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_DEL_VERBOSE, nullptr, KWO_KW_OFFSETOF(options)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  // Any number of positional arguments is allowed, so the space comes from argc, which also counts
  // keywords and is thus large enough. The extra slot keeps the vector from being empty.
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1, nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain.data(), 1, &kw);
  KwFree release{&kw.free_required};
  // QUIET turns errors from expanding and deleting into silence, so the loop goes on to the next
  // name.
  int action = kw.quiet ? MSG_SUPPRESS : MSG_LONGJMP;
  char buf[KWO_PATH_BUFSIZE];
  for (int a = 0; a < n; a++) {
    StrElts files = string_arg(plain[(size_t)a]);
    for (KWO_MEMINT i = 0; i < files.n; i++) {
      // Raised even under QUIET, because it passes MSG_LONGJMP and not action. The check comes
      // before expansion, so an empty name never reaches the delete call.
      if (files.s[i].slen == 0) KWO_Message(KWO_M_FILE_NULLNAME, MSG_LONGJMP);
      to_buf(buf, files.s[i]);
      if (!kw.noexpand) KWO_FilePathExpand(buf, action);
      KWO_FileOpDelete(kw.options, buf, action, nullptr);
    }
  }
}

void file_mkdir(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int noexpand;
  } kw{};
  static KWO_KWDEF table[] = {{"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1, nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain.data(), 1, &kw);
  KwFree release{&kw.free_required};
  char buf[KWO_PATH_BUFSIZE];
  // Arguments run left to right and elements in order, so a parent directory can be listed ahead
  // of its child. An error stops the call with the earlier directories already made.
  for (int a = 0; a < n; a++) {
    StrElts dirs = string_arg(plain[(size_t)a]);
    for (KWO_MEMINT i = 0; i < dirs.n; i++) {
      to_buf(buf, dirs.s[i]);
      expand_in_place(buf, kw.noexpand != 0);
      KWO_FileOpMkdir(buf, 0777, MSG_LONGJMP, nullptr);
    }
  }
}

// ---- FILE_INFO

enum {
  // Indexes into the tag list of the structure definition, so the order here must be the order of
  // the tags there. FI_NTAGS follows the last one and is the count, 21.
  FI_NAME,
  FI_EXISTS,
  FI_READ,
  FI_WRITE,
  FI_EXECUTE,
  FI_REGULAR,
  FI_DIRECTORY,
  FI_BLOCK_SPECIAL,
  FI_CHARACTER_SPECIAL,
  FI_NAMED_PIPE,
  FI_SETUID,
  FI_SETGID,
  FI_SOCKET,
  FI_STICKY_BIT,
  FI_SYMLINK,
  FI_DANGLING_SYMLINK,
  FI_MODE,
  FI_ATIME,
  FI_CTIME,
  FI_MTIME,
  FI_SIZE,
  FI_NTAGS
};

KWO_VARIABLE *file_info(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int noexpand;
  } kw{};
  static KWO_KWDEF table[] = {{"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  StrElts in = string_arg(plain[0]);
  KWO_STRUCTDEF *def = KWO_StructDefFileInfo();
  // Guards the fixed-size offset table and the tag indexes below. It catches a differing number of
  // tags, but not two tags that changed places.
  if (!def || def->ntags != FI_NTAGS) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "FILE_INFO structure definition");
    return nullptr;
  }
  KWO_MEMINT off[FI_NTAGS];
  // Field positions come from the definition at run time, not from a C struct, so its padding and
  // layout need not be known here.
  for (int t = 0; t < FI_NTAGS; t++) off[t] = def->tags[t].offset;
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(plain[0], TYP_STRUCT, def, &data);
  char buf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    // Records lie def->length bytes apart: record 2 starts at data + 2 * def->length.
    UCHAR *rec = reinterpret_cast<UCHAR *>(data) + i * def->length;
    // The bool parameter turns any nonzero mask result into exactly 1; storing the masked value
    // itself could lose a high bit in the one-byte field.
    auto set_b = [&](int tag, bool v) { rec[off[tag]] = v ? 1 : 0; };
    auto set_l64 = [&](int tag, KWO_LONG64 v) { std::memcpy(rec + off[tag], &v, sizeof v); };
    auto *name = reinterpret_cast<KWO_STRING *>(rec + off[FI_NAME]);
    std::string given = str_text(in.s[i]);
    // A name too long to look up is stored as given and its other tags are left as result_like
    // made them. Shortening it, as elt_path does, could report on a different file.
    if (given.size() > KWO_PATH_MAX) {
      KWO_StrStore(name, given.c_str());
      continue;
    }
    std::memcpy(buf, given.c_str(), given.size() + 1);
    if (!kw.noexpand) KWO_FilePathExpand(buf, MSG_SUPPRESS);
    // Stored before any lookup, so the record carries its expanded name even when the file does
    // not exist.
    KWO_StrStore(name, buf);
    KWO_FILEOP_STAT st{};
    if (KWO_FileOpStat(buf, &st, MSG_SUPPRESS, nullptr)) {
      set_b(FI_EXISTS, true);
      set_b(FI_READ, st.access & KWO_FILEOP_ACC_READ);
      set_b(FI_WRITE, st.access & KWO_FILEOP_ACC_WRITE);
      set_b(FI_EXECUTE, st.access & KWO_FILEOP_ACC_EXEC);
      set_b(FI_REGULAR, st.kind & KWO_FILEOP_KIND_FILE);
      set_b(FI_DIRECTORY, st.kind & KWO_FILEOP_KIND_DIR);
      // Goes through a KWO_LONG so that the number of bytes copied fits the tag, whatever the type
      // of st.permission.
      KWO_LONG mode = st.permission;
      std::memcpy(rec + off[FI_MODE], &mode, sizeof mode);
      set_l64(FI_ATIME, st.atime);
      set_l64(FI_CTIME, st.ctime);
      set_l64(FI_MTIME, st.mtime);
      set_l64(FI_SIZE, st.size);
    }
    // The kinds this platform has beyond files and directories.
    struct stat ls {};
    // lstat looks at the name itself, stat at what a link leads to, and both are needed. A link to
    // a pipe sets FI_SYMLINK and FI_NAMED_PIPE; a link whose target stat cannot reach sets
    // FI_SYMLINK and FI_DANGLING_SYMLINK and skips the block below.
    if (lstat(buf, &ls) == 0) {
      struct stat fs {};
      bool target = stat(buf, &fs) == 0;
      if (S_ISLNK(ls.st_mode)) {
        set_b(FI_SYMLINK, true);
        set_b(FI_DANGLING_SYMLINK, !target);
      }
      if (target) {
        set_b(FI_BLOCK_SPECIAL, S_ISBLK(fs.st_mode));
        set_b(FI_CHARACTER_SPECIAL, S_ISCHR(fs.st_mode));
        set_b(FI_NAMED_PIPE, S_ISFIFO(fs.st_mode));
        set_b(FI_SOCKET, S_ISSOCK(fs.st_mode));
        set_b(FI_SETUID, fs.st_mode & S_ISUID);
        set_b(FI_SETGID, fs.st_mode & S_ISGID);
        set_b(FI_STICKY_BIT, fs.st_mode & S_ISVTX);
      }
    }
  }
  return res;
}

// ---- FILE_TEST

KWO_VARIABLE *file_test(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    // Keywords about the kind of file gather in kind and those about permission in access, so
    // DIRECTORY with WRITE passes one bit in each to a single KWO_FileOpTest call.
    int free_required;
    int kind;
    int access;
    int mode_there;
    KWO_VARIABLE *mode;
    int noexpand;
    int zero;
  } kw{};
  static KWO_KWDEF table[] = {
      {"DIRECTORY", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_KIND_DIR, nullptr, KWO_KW_OFFSETOF(kind)},
      {"EXECUTABLE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_EXEC, nullptr, KWO_KW_OFFSETOF(access)},
      {"GET_MODE", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(mode_there), KWO_KW_OFFSETOF(mode)},
      {"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
      {"READ", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_READ, nullptr, KWO_KW_OFFSETOF(access)},
      {"REGULAR", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_KIND_FILE, nullptr, KWO_KW_OFFSETOF(kind)},
      {"WRITE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_WRITE, nullptr, KWO_KW_OFFSETOF(access)},
      {"ZERO_LENGTH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(zero)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  KWO_VARIABLE *arg = plain[0];
  bool want_mode = kw.mode_there && kw.mode;
  // Must come before string_arg, which would raise an error for an undefined variable. The answer
  // is a scalar 0, and GET_MODE is set to 0 as well.
  if (arg->type == TYP_UNDEFINED) {
    if (want_mode) store_long(kw.mode, 0);
    return KWO_GettmpLong(0);
  }
  StrElts in = string_arg(arg);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(arg, TYP_LONG, nullptr, &data);
  auto *out = reinterpret_cast<KWO_LONG *>(data);
  KWO_LONG *modes = nullptr;
  // Owns the array of modes until it is handed over at the end; it stays empty when GET_MODE was
  // not asked for.
  TempHold mode_hold;
  if (want_mode) {
    char *md = nullptr;
    mode_hold.v = result_like(arg, TYP_LONG, nullptr, &md);
    modes = reinterpret_cast<KWO_LONG *>(md);
  }
  char buf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    out[i] = 0;
    // Empty and over-long names answer 0 without an error. Skipping them before to_buf keeps a
    // shortened name from being tested in place of the real one.
    if (in.s[i].slen == 0 || in.s[i].slen > KWO_PATH_MAX) continue;
    to_buf(buf, in.s[i]);
    if (!kw.noexpand) KWO_FilePathExpand(buf, MSG_SUPPRESS);
    int perm = 0;
    out[i] = KWO_FileOpTest(buf, kw.kind, 0, kw.access, kw.zero != 0, 0, 0, &perm, MSG_SUPPRESS) ? 1 : 0;
    if (modes) modes[i] = perm;
  }
  // Done after the loop because the GET_MODE variable may be the argument itself, whose strings
  // the loop still reads through in. release passes the temporary on, so mode_hold no longer owns
  // it.
  if (want_mode) KWO_VarCopy(mode_hold.release(), kw.mode);
  return res;
}

// ---- FILE_SAME

KWO_VARIABLE *file_same(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Compares the two arguments pair by pair. A scalar is paired with each element of an array, and
  // of two arrays the surplus elements of the longer one are ignored.
  struct KW_RESULT {
    int free_required;
    int noexpand;
  } kw{};
  static KWO_KWDEF table[] = {{"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  StrElts a = string_arg(plain[0]);
  StrElts b = string_arg(plain[1]);
  bool a_arr = (plain[0]->flags & VAR_ARRAY) != 0, b_arr = (plain[1]->flags & VAR_ARRAY) != 0;
  // The shape of the array argument; of two arrays, the shorter one.
  KWO_VARIABLE *shape = plain[0];
  // With 5 and 3 elements the second argument gives the shape and 3 results; with 3 and 5, or
  // equal counts, the first does. A scalar against an array takes the array's shape, even if that
  // has one element.
  if (b_arr && (!a_arr || b.n < a.n)) shape = plain[1];
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(shape, TYP_BYTE, nullptr, &data);
  KWO_MEMINT n = shape == plain[0] ? a.n : b.n;
  if (a_arr && b_arr) n = a.n < b.n ? a.n : b.n;
  char p1[KWO_PATH_BUFSIZE], p2[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < n; i++) {
    const KWO_STRING &s1 = a.s[a_arr ? i : 0];
    const KWO_STRING &s2 = b.s[b_arr ? i : 0];
    // An empty name on either side ends the call with an error, unlike in file_test, where it
    // answers 0.
    if (s1.slen == 0 || s2.slen == 0) KWO_Message(KWO_M_FILE_NULLNAME, MSG_LONGJMP);
    to_buf(p1, s1);
    to_buf(p2, s2);
    // The result has type BYTE, so data is indexed directly. The keyword says "do not expand"
    // while this parameter asks for expansion, hence the inversion.
    data[i] = KWO_FileOpSame(p1, p2, kw.noexpand ? 0 : 1, MSG_LONGJMP) ? 1 : 0;
  }
  return res;
}

// ---- FILE_LINES, FILE_MODTIME, FILE_READLINK

KWO_VARIABLE *file_lines(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The counts are 64-bit. A path that cannot be expanded or a file that cannot be counted raises
  // an error, so no partial result comes back.
  struct KW_RESULT {
    int free_required;
    int compress;
    int noexpand;
  } kw{};
  static KWO_KWDEF table[] = {{"COMPRESS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(compress)},
                              {"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(noexpand)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  StrElts in = string_arg(plain[0]);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(plain[0], TYP_LONG64, nullptr, &data);
  auto *out = reinterpret_cast<KWO_LONG64 *>(data);
  char buf[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    to_buf(buf, in.s[i]);
    expand_in_place(buf, kw.noexpand != 0);
    KWO_LONG64 count = 0;
    KWO_FileOpCountLines(buf, kw.compress != 0, &count, MSG_LONGJMP, nullptr);
    out[i] = count;
  }
  return res;
}

// Unlike its neighbours it neither expands the path nor raises an error for a missing file:
// KWO_FileModTime answers 0 for that element. The string from elt_path lives until the call on it
// has returned.
KWO_VARIABLE *file_modtime(int argc, KWO_VARIABLE *argv[], char *argk) {
  StrElts in = string_arg(argv[0]);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(argv[0], TYP_LONG64, nullptr, &data);
  auto *out = reinterpret_cast<KWO_LONG64 *>(data);
  for (KWO_MEMINT i = 0; i < in.n; i++) out[i] = KWO_FileModTime(elt_path(in.s[i]).c_str());
  return res;
}

// Symbolic links exist here: FILE_READLINK answers each link's target.
KWO_VARIABLE *file_readlink(int argc, KWO_VARIABLE *argv[], char *argk) {
  StrElts in = string_arg(argv[0]);
  char *data = nullptr;
  KWO_VARIABLE *res = result_like(argv[0], TYP_STRING, nullptr, &data);
  // Owns the result while the loop can still fail; release at the end passes it to the caller.
  TempHold hold(res);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  char buf[KWO_PATH_BUFSIZE], target[KWO_PATH_BUFSIZE];
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    to_buf(buf, in.s[i]);
    KWO_FilePathExpand(buf, MSG_LONGJMP);
    // Cleared first so that a value left by an earlier call is not reported; if the failure sets
    // none, EINVAL stands in below. A path that is not a link fails too, and ends the whole call.
    errno = 0;
    // readlink adds no terminating zero, so the limit leaves room for the one stored at
    // target[len]. The target comes back as the link holds it: a relative one stays relative.
    ssize_t len = readlink(buf, target, KWO_PATH_MAX);
    if (len < 0) {
      KWO_MessageFileSyscode(KWO_M_FILE_CNTGETSTAT, KWO_MSG_NO_UNIT, buf, KWO_MSG_SYSCODE_ERRNO, errno ? errno : EINVAL,
                             MSG_LONGJMP);
    }
    target[len] = '\0';
    KWO_StrStore(&out[i], target);
  }
  return hold.release();
}

// ---- GET_DRIVE_LIST and PATH_SEP

KWO_VARIABLE *get_drive_list(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int types;
    int count_there;
    KWO_VARIABLE *count;
  } kw{};
  static KWO_KWDEF table[] = {
      {"CDROM", TYP_LONG, 1, KWO_KWF_VALUE | 8, nullptr, KWO_KW_OFFSETOF(types)},
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"FIXED", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_KW_OFFSETOF(types)},
      {"REMOTE", TYP_LONG, 1, KWO_KWF_VALUE | 4, nullptr, KWO_KW_OFFSETOF(types)},
      {"REMOVABLE", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_KW_OFFSETOF(types)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  // There are no positional arguments, so null is passed in place of the array for them.
  KWO_KWProcessByOffset(argc, argv, argk, table, nullptr, 1, &kw);
  KwFree release{&kw.free_required};
  // There are no drive letters on this platform.
  if (kw.count_there && kw.count) store_long(kw.count, 0);
  return KWO_StrToSTRING("");
}

KWO_VARIABLE *path_sep(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int parent;
    int search;
  } kw{};
  static KWO_KWDEF table[] = {{"PARENT_DIRECTORY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(parent)},
                              {"SEARCH_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(search)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_KWProcessByOffset(argc, argv, argk, table, nullptr, 1, &kw);
  KwFree release{&kw.free_required};
  // Checked before either answer is chosen; otherwise PARENT_DIRECTORY would silently win over
  // SEARCH_PATH.
  if (kw.parent && kw.search) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.parent) return KWO_StrToSTRING("..");
  if (kw.search) return KWO_StrToSTRING(":");
  return KWO_StrToSTRING("/");
}

// The cast lets functions, which return a variable, and procedures, which return nothing, share
// one table type. The caller must therefore be told which kind it has, and that is done when the
// tables are registered.
#define FUN(entry, name, lo, hi, fl) {(KWO_SYSRTN_GENERIC)(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
// The routines rely on these argument limits: their fixed plain arrays match the upper one, and
// required arguments are used without a null check. Those with 0 as the last value read argv
// directly, so giving them keywords means adding a keyword pass as well.
KWO_SYSFUN_DEF2 g_functions[] = {
    FUN(file_basename, "FILE_BASENAME", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_dirname, "FILE_DIRNAME", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_expand_path, "FILE_EXPAND_PATH", 1, 1, 0),
    FUN(file_info, "FILE_INFO", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_lines, "FILE_LINES", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_modtime, "FILE_MODTIME", 1, 1, 0),
    FUN(file_readlink, "FILE_READLINK", 1, 1, 0),
    FUN(file_same, "FILE_SAME", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_test, "FILE_TEST", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(get_drive_list, "GET_DRIVE_LIST", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(path_sep, "PATH_SEP", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS),
};
// Both limits of 2 for FILE_COPY and FILE_MOVE are what lets copy_or_move use plain[1] unchecked.
KWO_SYSFUN_DEF2 g_procedures[] = {
    FUN(file_chmod, "FILE_CHMOD", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_copy, "FILE_COPY", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_delete, "FILE_DELETE", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_mkdir, "FILE_MKDIR", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(file_move, "FILE_MOVE", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef FUN

}  // namespace

extern "C" {

// Follows symbolic links, since it uses stat. A null path or a failed lookup gives 0, which a
// caller cannot tell from a file stamped at the very start of the epoch.
KWO_LONG64 KWO_FileModTime(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  return (KWO_LONG64)st.st_mtime;
}

// Reads one line as fgets does, newline included, but turns a carriage return plus newline into a
// single newline: the bytes "ab\r\n" arrive as "ab\n". A line longer than the buffer is returned
// in pieces over several calls.
char *KWO_FileFgets(char *buffer, int size, FILE *fp) {
  if (!buffer || size <= 0 || !fp) return nullptr;
  int n = 0;
  // Keeps one byte free for the terminating zero. With size 1 nothing is read, and the result is
  // null with an empty string in the buffer.
  while (n < size - 1) {
    int c = std::fgetc(fp);
    if (c == EOF) break;
    if (c == '\r') {
      // Looks one character ahead. If that is not a newline it is pushed back, and the carriage
      // return stays as ordinary text, so "a\rb" is unchanged. The pair takes up one place in the
      // buffer, so it cannot be split between two calls.
      int d = std::fgetc(fp);
      if (d == '\n') {
        buffer[n++] = '\n';
        break;
      }
      if (d != EOF) std::ungetc(d, fp);
      buffer[n++] = '\r';
      continue;
    }
    buffer[n++] = (char)c;
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  // Null means that no character was stored. A last line without a newline is still returned, and
  // the call after it gives null.
  return n == 0 ? nullptr : buffer;
}

}  // extern "C"

// The second argument tells the two kinds apart: 1 for functions, 0 for procedures, so an entry
// must sit in the table that fits its return type. The counts come from the array sizes, so a new
// entry needs no other change here.
void kwo_register_fileroutines_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
  register_pathexpand_routines();
  register_filesearch_routines();
  register_appuserdir_routines();
}
