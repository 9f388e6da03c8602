// Command input stack: batch files ("@file") and source files being compiled
// above the terminal or host; reading one command line; finding routine files
// in the current directory and along !PATH.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/exec_int.h"
#include "runtime/longjump.h"
#include "runtime/optional_services.h"

namespace {

constexpr int MAX_FILES = 128;

struct InputEntry {
  FILE *fp;
  int line;
  KWO_STRING *display;  // permanent
  bool obsolete;
  bool batch;           // opened by "@"
};

std::vector<InputEntry> g_stack;  // top is back()
int g_floor = -1;                 // entries at or below belong to an outer reader
int g_batch_open = 0;
std::string g_eof_name;           // pending end-of-file position of the last file popped
int g_eof_line = 0;

// Display names are permanent constants of the string table: compiled code
// keeps them in its line records.
KWO_STRING *intern_name(const std::string &name) {
  return KWO_StrConstIntern(name.c_str(), (KWO_MEMINT)name.size(), 0, MSG_LONGJMP, nullptr);
}

enum class LineRead { End, Line, TooLong };

// Reads one line of at most KWO_CMDBUF_SIZE characters into the line buffer;
// accepts LF, CR LF and a lone CR. A longer line is consumed whole and
// answered TooLong, so that no shortened line is ever compiled. *len is the
// number of bytes kept (a NUL byte among them included).
LineRead read_line(FILE *fp, char *buf, size_t *len) {
  int n = 0, c;
  bool any = false, too_long = false;
  while ((c = std::fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      int d = std::fgetc(fp);
      if (d != '\n' && d != EOF) std::ungetc(d, fp);
      break;
    }
    if (n < KWO_CMDBUF_SIZE)
      buf[n++] = (char)c;
    else
      too_long = true;
  }
  buf[n] = '\0';
  *len = (size_t)n;
  if (!any) return LineRead::End;
  return too_long ? LineRead::TooLong : LineRead::Line;
}

// Refuses a line longer than the line buffer: the error names the file and
// line it came from, and unwinds whatever was reading (the executive goes on
// with the next line; a compilation stops with an error).
[[noreturn]] void refuse_long_line(const char *file, int line) {
  KWO_CompileState.errors++;  // counted by a compilation reading the line
  KWO_Message(KWO_M_LINETOOLONG, MSG_RET, KWO_CMDBUF_SIZE);
  if (file) KWO_ToutPrintf(0x0D, "  At: %s, Line %d", file, line);
  throw kwo::LongJump{kwo::JUMP_ERROR};
}

// A line refused by refuse_nul, with the file and line it came from.
[[noreturn]] void refuse_nul_line(const char *text, size_t len, const char *file, int line) {
  kwo_exec::refuse_nul(text, len, file, line, MSG_RET);
  KWO_ExecCmdBuf[0] = '\0';
  throw kwo::LongJump{kwo::JUMP_ERROR};
}

bool ends_with_ci(const std::string &s, const char *suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool contains_obsolete(const char *path) {
  std::string p(path);
  for (auto &ch : p) ch = (char)std::tolower((unsigned char)ch);
  return p.find("obsolete") != std::string::npos;
}

// Splits "@" arguments and .RUN words: quotes, blanks and commas separate;
// ";" ends the list.
std::vector<std::string> split_words(const char *text, size_t max_words) {
  std::vector<std::string> out;
  const char *p = text;
  while (*p && out.size() < max_words) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    if (!*p || *p == ';') break;
    std::string w;
    if (*p == '\'' || *p == '"') {
      char q = *p++;
      while (*p && *p != q) w += *p++;
      if (*p) p++;
    } else {
      while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != ';' && *p != '\'' && *p != '"') w += *p++;
    }
    out.push_back(w);
  }
  return out;
}

bool dir_cacheable_lookup(const std::string &dir, const std::string &file, bool *exists) {
  KWO_PATHCACHE_DIR *rec = nullptr;
  int r = KWO_PathCacheLoadDir(dir.c_str(), &rec, MSG_RET, nullptr);
  if (r != 1) return false;
  *exists = KWO_PathCacheDirLookup(rec, file.c_str(), nullptr) != 0;
  return true;
}

bool g_stmt_mode = false;
bool g_preloaded = false;

// The statement being compiled: the continuation lines read for it, given
// again to every further attempt to compile it (the implied PRINT), so that
// each line of the input is read once.
struct StatementLines {
  std::vector<std::string> lines;
  size_t next = 0;
  bool ended = false;    // its input ended, or a line of it was refused
  bool refused = false;  // a line of it was refused
};
StatementLines g_stmt;
int g_units = 0;  // program units being compiled from the input stack

bool name_char(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '$'; }

// A statement line goes on to the next line when it ends in "$" (before
// blanks and a comment) that is not part of a name or number.
bool continues(const char *line) {
  const char *end = line + std::strlen(line);
  for (const char *p = line; *p; p++) {
    if (*p == ';') {
      end = p;
      break;
    }
    if (*p == '\'' || *p == '"') {
      // a string up to its closing quote (doubled quotes stay inside); a
      // double quote without one starts an octal number
      const char q = *p;
      const char *t = p + 1;
      while (*t && !(*t == q && t[1] != q)) t += (*t == q) ? 2 : 1;
      if (*t) p = t;
    }
  }
  while (end > line && (end[-1] == ' ' || end[-1] == '\t')) end--;
  return end > line && end[-1] == '$' && !(end - 1 > line && name_char(end[-2]));
}

}  // namespace

static int read_command(int echo);

namespace kwo_exec {
void statement_mode(bool on) {
  g_stmt_mode = on;
  g_preloaded = on;
  g_stmt.next = 0;
}
void statement_begin() { g_stmt = StatementLines(); }
UnitReading::UnitReading() { g_units++; }
UnitReading::~UnitReading() { g_units--; }
bool statement_refused() { return g_stmt.refused; }

bool refuse_nul(const char *text, size_t len, const char *file, int line, int action) {
  const void *nul = len ? std::memchr(text, 0, len) : nullptr;
  if (!nul) return false;
  KWO_CompileState.errors++;  // counted by a compilation reading the text
  char why[96];
  std::snprintf(why, sizeof why, "Program text contains a NUL byte (at byte %d of the line).",
                (int)(static_cast<const char *>(nul) - text) + 1);
  KWO_Message(KWO_M_GENERIC, action, why);
  if (file && !(action & KWO_MSG_ATTR_NOPRINT)) KWO_ToutPrintf(0x0D, "  At: %s, Line %d", file, line);
  return true;
}

bool reading_unit_from_terminal = false;
int command_count = 0;
int listing = 0;
FILE *listing_file = nullptr;
int listing_level = 0;

int input_top_index() { return (int)g_stack.size() - 1; }
int input_floor() { return g_floor; }
bool input_top_is_batch() { return !g_stack.empty() && g_stack.back().batch; }

void input_close_all_above_floor(bool report) {
  while (input_top_index() > g_floor) {
    if (report && !std::feof(g_stack.back().fp)) {
      int c = std::fgetc(g_stack.back().fp);
      if (c != EOF)
        KWO_MessageFileError(KWO_M_CLOSE_BATCH_FILE, KWO_MSG_NO_UNIT, g_stack.back().display->s, MSG_RET);
    }
    KWO_InputStackPop();
  }
}

std::vector<std::string> words(const char *text, size_t max_words) { return split_words(text, max_words); }
}  // namespace kwo_exec

extern "C" {

char KWO_ExecCmdBuf[KWO_CMDBUF_SIZE + 2];
int KWO_ExecCmdLen = 0;
int KWO_ExecCmdPos = 0;
int KWO_ExecCompileFromString = 0;
int KWO_CompileOption2 = 0;

char *KWO_ExecLineBuffer(void) { return KWO_ExecCmdBuf; }

int KWO_InputStackTop(int *line, KWO_STRING **file, int *obsolete) {
  if ((int)g_stack.size() - 1 <= g_floor) return 0;
  const InputEntry &e = g_stack.back();
  if (line) *line = e.line;
  if (file) *file = e.display;
  if (obsolete) *obsolete = e.obsolete;
  return 1;
}

int KWO_ExecCommandCount(void) { return kwo_exec::command_count; }

int KWO_InputStackLine(void) {
  int line = 0;
  return KWO_InputStackTop(&line, nullptr, nullptr) ? line : kwo_exec::command_count;
}

const char *KWO_InputStackFileName(void) {
  KWO_STRING *f = nullptr;
  return KWO_InputStackTop(nullptr, &f, nullptr) && f ? f->s : nullptr;
}

int KWO_InputStackObsolete(void) {
  int o = 0;
  return KWO_InputStackTop(nullptr, nullptr, &o) ? o : 0;
}

int KWO_InputStackDepth(void) { return (int)g_stack.size(); }

int KWO_InputStackRaiseFloor(void) {
  int old = g_floor;
  g_floor = (int)g_stack.size() - 1;
  return old;
}

void KWO_InputStackRestoreFloor(int old_floor) { g_floor = old_floor; }

void KWO_InputStackPop(void) {
  if (g_stack.empty()) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "input stack underflow");
    return;
  }
  InputEntry e = g_stack.back();
  g_stack.pop_back();
  if (e.fp) std::fclose(e.fp);
  if (e.batch && g_batch_open > 0) g_batch_open--;
  g_eof_name = e.display ? e.display->s : "";
  g_eof_line = e.line;
}

void *KWO_RoutineFileOpen(const char *name, int kinds, int cache, int unused, char *path, int *found_kind) {
  if (found_kind) *found_kind = 0;
  if (!name || !*name) return nullptr;
  static const struct { int kind; const char *ext; } tries[] = {
      {KWO_RFILE_PRO, ".pro"}, {KWO_RFILE_SAV, ".sav"}, {KWO_RFILE_ASIS, ""}};
  std::vector<std::string> dirs;
  dirs.push_back("");  // the current directory
  // An absolute or relative path with a separator is not searched along !PATH.
  if (!std::strchr(name, '/')) {
    KWO_STRING *p = KWO_SysvPathAddr();
    const char *cursor = (p && p->s) ? p->s : "";
    char seg[KWO_PATH_BUFSIZE];
    while (KWO_FilePathGetNextSegment(KWO_PATHSEG_DIR | KWO_PATHSEG_TRIM | KWO_PATHSEG_SKIP_EMPTY, &cursor, seg)) {
      std::string d(seg);
      if (!d.empty() && d.back() != '/') d += '/';
      dirs.push_back(d);
    }
  }
  for (size_t i = 0; i < dirs.size(); i++) {
    const std::string &dir = dirs[i];
    bool use_cache = cache && i > 0;
    for (const auto &t : tries) {
      if (!(kinds & t.kind)) continue;
      std::string file = std::string(name) + t.ext;
      if (dir.size() + file.size() > 1019) continue;
      if (use_cache && t.kind != KWO_RFILE_ASIS) {
        bool exists = false;
        if (dir_cacheable_lookup(dir, file, &exists) && !exists) continue;
      }
      std::string full = dir + file;
      char buf[KWO_PATH_BUFSIZE];
      std::snprintf(buf, sizeof buf, "%s", full.c_str());
      KWO_FilePathExpand(buf, MSG_RET);
      FILE *fp = std::fopen(buf, "rb");
      if (!fp) continue;
      if (path) std::snprintf(path, KWO_PATH_BUFSIZE, "%s", buf);
      if (found_kind) *found_kind = t.kind;
      return fp;
    }
  }
  return nullptr;
}

int KWO_RoutineFileExists(const char *name) {
  int kinds = KWO_RFILE_PRO | ((KWO_STARTUP_FLAGS & KWO_SF_RUNTIME) ? 0 : KWO_RFILE_SAV);
  char path[KWO_PATH_BUFSIZE];
  FILE *fp = static_cast<FILE *>(KWO_RoutineFileOpen(name, kinds, 1, 0, path, nullptr));
  if (!fp) return 0;
  std::fclose(fp);
  return 1;
}

namespace {
std::string g_restored_path;  // the save file restored last in place of a routine file
}  // namespace

const char *KWO_InputStackRestoredPath(void) { return g_restored_path.c_str(); }

void *KWO_InputStackPushFile(const char *name, int as_given, int cache, int *restored, const char *display,
                             int unused, int restore_flags) {
  if (restored) *restored = 0;
  if ((int)g_stack.size() >= MAX_FILES) {
    KWO_Message(KWO_M_COMPILER_FILES_FULL, MSG_LONGJMP, name);
    return nullptr;
  }
  int kinds = 0;
  if (!(KWO_STARTUP_FLAGS & KWO_SF_RUNTIME)) {
    if (!ends_with_ci(name, ".pro")) kinds |= KWO_RFILE_PRO;
    if (as_given) kinds |= KWO_RFILE_ASIS;
  } else {
    kinds |= KWO_RFILE_ASIS;
  }
  if (restored && !(KWO_STARTUP_FLAGS & KWO_SF_NOSAVEPRO)) kinds |= KWO_RFILE_SAV;
  if (!kinds) kinds = KWO_RFILE_ASIS;
  char path[KWO_PATH_BUFSIZE];
  int found = 0;
  FILE *fp = static_cast<FILE *>(KWO_RoutineFileOpen(name, kinds, cache, 0, path, &found));
  if (!fp) return nullptr;
  if (found == KWO_RFILE_SAV) {
    // Save files are read by the save/restore reader, not compiled.
    std::fclose(fp);
    g_restored_path = path;
    if (KWO_SaveFileRestoreRoutines(path, restore_flags) && restored) *restored = 1;
    return nullptr;
  }
  InputEntry e;
  e.fp = fp;
  e.line = 0;
  e.display = intern_name(display && *display ? display : path);
  e.obsolete = contains_obsolete(path);
  e.batch = false;
  g_stack.push_back(e);
  KWO_UicbCompilerOpenFile(path);
  return fp;
}

int KWO_ExecPushCommandFile(const char *name) {
  errno = 0;
  void *fp = KWO_InputStackPushFile(name, 1, 0, nullptr, nullptr, 0, 0);
  int saved_errno = errno;
  if (!fp) {
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, name, KWO_MSG_SYSCODE_ERRNO,
                           saved_errno ? saved_errno : ENOENT, MSG_RET);
    return 0;
  }
  g_stack.back().batch = true;
  g_batch_open++;
  return 1;
}

int KWO_ExecReadCommand(int echo) {
  using namespace kwo_exec;
  if (g_stmt_mode) {
    // The statement being compiled is already in the buffer; only a line
    // continued with "$" lets the scanner read the next one, from the
    // terminal or from the batch file the statement came from alike.
    if (g_preloaded) {
      g_preloaded = false;
      KWO_ExecCmdLen = (int)std::strlen(KWO_ExecCmdBuf);
      KWO_ExecCmdPos = 0;
      KWO_ExecCompileFromString = !continues(KWO_ExecCmdBuf);
      return 1;
    }
    if (KWO_ExecCompileFromString || (g_stmt.next == g_stmt.lines.size() && g_stmt.ended)) {
      KWO_ExecCmdBuf[0] = '\0';
      KWO_ExecCmdLen = 0;
      return 0;
    }
    if (g_stmt.next < g_stmt.lines.size()) {
      const std::string &line = g_stmt.lines[g_stmt.next++];
      std::memcpy(KWO_ExecCmdBuf, line.c_str(), line.size() + 1);
      KWO_ExecCmdLen = (int)line.size();
      KWO_ExecCmdPos = 0;
      KWO_ExecCompileFromString = !continues(KWO_ExecCmdBuf);
      return 1;
    }
    int r;
    try {
      r = read_command(echo);
    } catch (...) {
      g_stmt.ended = g_stmt.refused = true;
      throw;
    }
    if (!r) {
      g_stmt.ended = true;
      return 0;
    }
    g_stmt.lines.emplace_back(KWO_ExecCmdBuf);
    g_stmt.next++;
    KWO_ExecCompileFromString = !continues(KWO_ExecCmdBuf);
    return 1;
  }
  return read_command(echo);
}

}  // extern "C"

static int read_command(int echo) {
  using namespace kwo_exec;
  for (;;) {
    bool from_file = false;
    bool interactive = false;
    KWO_ExecCmdBuf[0] = '\0';
    KWO_ExecCmdPos = 0;
    if ((int)g_stack.size() - 1 > g_floor) {
      InputEntry &e = g_stack.back();
      size_t len = 0;
      LineRead got = read_line(e.fp, KWO_ExecCmdBuf, &len);
      if (got == LineRead::TooLong) {
        e.line++;
        refuse_long_line(e.display ? e.display->s : nullptr, e.line);
      }
      if (got == LineRead::End && g_stmt_mode) {
        // A statement continued on its file's last line ends there: the
        // file stays on the stack meanwhile, so that its error names it.
        KWO_ExecCmdBuf[0] = '\0';
        KWO_ExecCmdLen = 0;
        return 0;
      }
      if (got == LineRead::End) {
        bool was_batch = e.batch;
        std::string desc = e.display ? e.display->s : "";
        KWO_InputStackPop();
        if ((int)g_stack.size() - 1 > g_floor) {
          PROBLK *r = KWO_CompileState.routine;
          if (!was_batch && r && r->code_len > 0 && KWO_CompileState.errors >= 0 &&
              KWO_CompileState.auto_end == 0)
            KWO_MessageFileError(KWO_M_PROGEOF_WARN, KWO_MSG_NO_UNIT, desc.c_str(), MSG_INFO | KWO_MSG_ATTR_QUIET);
          continue;
        }
        KWO_ExecCmdBuf[0] = '\0';
        KWO_ExecCmdLen = 0;
        return 0;
      }
      e.line++;
      if (std::memchr(KWO_ExecCmdBuf, 0, len)) {
        const char *file = e.display ? e.display->s : nullptr;
        if (g_stmt_mode || g_units == 0) refuse_nul_line(KWO_ExecCmdBuf, len, file, e.line);
        // A line of a program unit is one of its compile errors: the unit is
        // compiled on (and not kept), the line left out.
        kwo_exec::refuse_nul(KWO_ExecCmdBuf, len, file, e.line, MSG_RET);
        KWO_ExecCmdBuf[0] = '\0';
      }
      from_file = true;
    } else if (KWO_ExecCompileFromString || (KWO_STARTUP_FLAGS & KWO_SF_HOSTED)) {
      KWO_ExecCmdLen = 0;
      return 0;
    } else {
      run_pending_graphics_hook();
      const char *prompt = "KWO> ";
      int opts;
      if (reading_unit_from_terminal) {
        prompt = "- ";
        opts = KWO_RLINE_OPT_CONTINUATION;
      } else {
        KWO_STRING *p = KWO_SysvPromptAddr();
        if (p && p->s) prompt = p->s;
        opts = KWO_RLINE_OPT_PROMPT;
        interactive = true;
      }
      if (KWO_GetInterpreterState() & KWO_INTERP_STATE_WAITING_MAIN) opts |= KWO_RLINE_OPT_MAINLEVEL;
      KWO_MemReleaseCache();  // kept array blocks go back to the system while we wait
      // Room for one character more than a line may hold: a line editor
      // that had to shorten a longer line hands back a full buffer, which is
      // refused rather than run.
      if (!KWO_RlineReadLine(KWO_ExecCmdBuf, KWO_CMDBUF_SIZE + 2, nullptr, prompt, opts)) {
        KWO_ExecRequest = KWO_REQ_LEAVE;
        KWO_ExecCmdBuf[0] = '\0';
        KWO_ExecCmdLen = 0;
        return 0;
      }
      command_count++;
      if (std::strlen(KWO_ExecCmdBuf) > KWO_CMDBUF_SIZE) {
        KWO_ExecCmdBuf[0] = '\0';
        refuse_long_line(nullptr, 0);
      }
      // The line as the host read it (a line it gave way with is read on).
      KWO_RLINE_STATE *st = KWO_RlineGetState();
      if (!(st->flags & KWO_RLINE_F_CONTINUE) && st->line.s && st->line.slen > 0 &&
          std::memchr(st->line.s, 0, (size_t)st->line.slen)) {
        st->flags &= ~KWO_RLINE_F_PENDING;  // not kept in the recall buffer or journal
        refuse_nul_line(st->line.s, (size_t)st->line.slen, nullptr, 0);
      }
    }
    // Leading blanks and bytes above 127 are skipped; no line end is kept.
    char *s = KWO_ExecCmdBuf;
    size_t skip = 0;
    while (s[skip] == ' ' || s[skip] == '\t' || (unsigned char)s[skip] > 127) skip++;
    if (skip) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
    size_t n = std::strlen(s);
    while (n && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
    if (interactive) {
      if (std::strncmp(s, "KWO>", 4) == 0) std::memset(s, ' ', 4);
      else if (std::strncmp(s, "MERU>", 5) == 0) std::memset(s, ' ', 5);
    }
    if (listing && from_file) {
      int line = g_stack.empty() ? 0 : g_stack.back().line;
      std::string lead;
      for (int i = 0; i < KWO_CompileState.block_depth; i++) lead += "    ";
      const char *t = s;
      while (*t == ' ' || *t == '\t') t++;
      if (listing < 0) {
        KWO_ToutPrintf(0x4, "%5d %s%s", line, lead.c_str(), t);
      } else if (listing_file) {
        if (std::fprintf(listing_file, "%5d %s%s\n", line, lead.c_str(), t) < 0) {
          std::fclose(listing_file);
          listing_file = nullptr;
          listing = 0;
        }
      }
    }
    if (s[0] == '@') {
      std::vector<std::string> w = split_words(s + 1, 128);
      if (!w.empty() && !KWO_ExecPushCommandFile(w[0].c_str())) note_failure();
      continue;
    }
    KWO_ExecCmdLen = (int)std::strlen(s);
    (void)echo;
    return 1;
  }
}


