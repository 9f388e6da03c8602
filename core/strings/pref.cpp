// The preference database: records, value types, loading from every source,
// processing of one name/value pair, and committing to the user file.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kwo.h"
#include "strings/pref_int.h"

// Keeps one record per preference with six value slots, and a record's effective slot supplies the
// value that readers get. KWO_PrefInit fills the slots from the command line, the environment, the
// user file and the distribution file, passing every name/value pair through process, which checks
// it before storing it. A higher slot outranks a lower one while loading, so the order of the
// sources mostly does not matter. Runtime changes wait in the pending slot until KWO_PrefCommit
// writes the user file by way of a temporary file and moves them to the user-file slot. The
// records, the pending count and the file names are globals without locking, shared by the C
// interface and the kwo_pref functions.
extern char **environ;

namespace {

// ------------------------------------------------------------ value types

enum TypeId {
  // These constants index kTypes, so both lists must keep the same order. parse_number depends on
  // it when it compares a record's type with the address of the BOOLEAN entry.
  T_BOOLEAN,
  T_EDIT_COLORS,
  T_EDIT_COMPILE_OPTION,
  T_EXCEPT,
  T_GE0INT,
  T_GR_RENDERER,
  T_GR_RETAIN,
  T_POSINT,
  T_THEME,
  T_WINRT_TYPE,
  T_WIN_GR_LAYOUT,
  T_COUNT
};

// Each entry holds the value, the number of aliases and the aliases. Any alias is accepted on
// input regardless of case, but only the first is written back: "on" is stored as 1 and goes to
// the user file as "True".
const KWO_PREF_NAMED_VALUE kBoolean[] = {{1, 3, {"True", "Yes", "On"}}, {0, 3, {"False", "No", "Off"}}};
const KWO_PREF_NAMED_VALUE kColors[] = {{0, 1, {"White"}},     {1, 1, {"LightGray"}}, {2, 1, {"Black"}},
                                        {3, 1, {"Red"}},       {4, 1, {"DarkRed"}},   {5, 1, {"Blue"}},
                                        {6, 1, {"DarkBlue"}},  {7, 1, {"Cyan"}},      {8, 1, {"DarkCyan"}},
                                        {9, 1, {"DarkGreen"}}, {10, 1, {"Yellow"}},   {11, 1, {"LightBrown"}}};
const KWO_PREF_NAMED_VALUE kCompile[] = {{0, 1, {"AskToSave"}}, {1, 1, {"AutoSave"}}, {2, 1, {"CompileFromMemory"}}};
const KWO_PREF_NAMED_VALUE kExcept[] = {
    {0, 2, {"Never", "No"}}, {1, 2, {"OnInterpreterHalt", "Halt"}}, {2, 2, {"AfterStmt", "Stmt"}}};
const KWO_PREF_NAMED_VALUE kRenderer[] = {{0, 1, {"Hardware"}}, {1, 1, {"Software"}}};
const KWO_PREF_NAMED_VALUE kRetain[] = {{0, 1, {"None"}}, {1, 2, {"Server", "System"}}, {2, 1, {"KWOPixmap"}}};
// The values of a named type need not be consecutive, because they are searched for and not used
// as an index: 0, 1 and 99 are valid here and 2 is refused.
const KWO_PREF_NAMED_VALUE kTheme[] = {{0, 1, {"Light"}}, {1, 1, {"Dark"}}, {99, 1, {"System"}}};
const KWO_PREF_NAMED_VALUE kWinrt[] = {{0, 1, {"Runtime"}}, {2, 1, {"VirtualMachine"}}};
const KWO_PREF_NAMED_VALUE kLayout[] = {{0, 1, {"Tile"}}, {1, 1, {"Cascade"}}};

// A named type gets range flags of 0, so its list of values is the only restriction. The count
// comes from the array itself and follows when an entry is added.
#define NAMED(n, tbl) \
  { n, 0, 0, 0, (int)(sizeof tbl / sizeof tbl[0]), tbl }
// In the entries without names, the number after the name holds the range flags: bit 1 activates
// the minimum, bit 2 the maximum. GE0INT thus means v >= 0 and POSINT v >= 1, both without an
// upper limit.
KWO_PREF_TYPE kTypes[T_COUNT] = {
    NAMED("BOOLEAN", kBoolean),  NAMED("EDIT_COLORS", kColors),   NAMED("EDIT_COMPILE_OPTION", kCompile),
    NAMED("EXCEPT", kExcept),    {"GE0INT", 1, 0, 0, 0, nullptr}, NAMED("GR_RENDERER", kRenderer),
    NAMED("GR_RETAIN", kRetain), {"POSINT", 1, 1, 0, 0, nullptr}, NAMED("THEME", kTheme),
    NAMED("WINRT_TYPE", kWinrt), NAMED("WIN_GR_LAYOUT", kLayout)};
#undef NAMED

// KWO_PrefInit compares a record's group number with the index into g_groups, so the two lists
// must agree in order.
enum GroupId { G_GENERAL, G_PATH, G_CPU, G_GRAPHICS, G_GRAPHICS_WIN, G_PREF_OBS_MIGRATE, G_WINRT, G_COUNT };

#include "strings/pref_table.inc"

// The ids and the records are both generated from KWO_PREF_TABLE, which keeps g_prefs[P_x] the
// record of id x when rows are added or moved.
enum PrefId {
#define ID(id, ...) P_##id,
  KWO_PREF_TABLE(ID)
#undef ID
      P_COUNT
};

// One record: the default fills slot 0, which is set and effective.
#define REC(id, name, kind, type, ldef, sdef, group, te, sysvar, flags, obs, desc)                         \
  {name, obs, desc, sysvar, nullptr, (uint16_t)group, KWO_PREF_KIND_##kind, flags, 0, {1, 0, 0, 0, 0, 0}, \
   te, type, sdef, {ldef, 0, 0, 0, 0, 0}, {ldef, 0, 0, 0, 0, 0}, {}},
// The initializers are positional, so REC must follow the field order of KWO_PREF. STRING records
// start with no constant in slot 0; KWO_PrefInit supplies it.
KWO_PREF g_prefs[P_COUNT] = {KWO_PREF_TABLE(REC)};
#undef REC

KWO_PREF_GROUP g_groups[G_COUNT] = {{"GENERAL", "General User Environment", 0, nullptr},
                                    {"PATH", "Directories And Search Paths", 0, nullptr},
                                    {"CPU", "!CPU Settings", 0, nullptr},
                                    {"GRAPHICS", "Graphics (Platform Independent)", 0, nullptr},
                                    {"GRAPHICS_WIN", "Graphics (Microsoft Windows)", 0, nullptr},
                                    {"PREF_OBS_MIGRATE", "Support for Obsolete Preference Mechanisms", 0, nullptr},
                                    {"WINRT", "Microsoft Windows Runtime/VM KWO support", 0, nullptr}};
// One array shared by all groups: KWO_PrefInit gives each group a consecutive slice of it. Every
// record belongs to one group, so P_COUNT entries are enough.
KWO_PREF *g_members[P_COUNT];

// ------------------------------------------------------------ shared state

bool g_init_done = false;
// Equals the number of records whose pending slot is set. Only process raises it, and drop_pending
// lowers it, so a pending slot must not be set or cleared elsewhere without adjusting the count.
int g_pending = 0;
std::string g_cmdline_file, g_user_file, g_dist_file, g_tmp_file, g_pref_dir;
// Options wait here because they arrive before the records are ready; KWO_PrefInit processes and
// then empties the list.
std::vector<std::pair<std::string, std::string>> g_cmdline_options;
// Set after the preference directory has been ensured once, so later commits in this process skip
// that step.
bool g_dir_made = false;
// Stands for every empty string value, which leaves a null pointer free to mean that no constant
// could be made.
KWO_STRING g_empty_string{};
// Shared result buffer for numbers in KWO_PrefIDEGetStr. The next numeric query overwrites it, so
// a caller that needs the text longer must copy it.
char g_text_buf[128];

// This table and the two after it are indexed by slot number and must follow the order of the
// KWO_PREF_SLOT values. That order is also the precedence used by raise_slot.
const char *const kSlotKeyword[] = {"DEFAULT", "USERFILE", "DISTFILE", "ENV", "CMDLINE", "PENDING"};
const char *const kSlotMixed[] = {"Default", "UserPrefFile", "DistPrefFile", "EnvVar", "CommandLine", "Pending"};
const char *const kSlotTitle[] = {"Default",      "User File",        "Distribution File", "Environment Variable",
                                  "Command Line", "Pending New Value"};
const char *const kTeKeyword[] = {"IMMEDIATE", "RESTART", "RESET"};
const char *const kTeText[] = {"Immediately", "Requires KWO restart", ".reset_session and/or future KWO sessions"};

// Text made up only of white space gives an empty string, which callers treat as a blank line or a
// missing value.
std::string trim(const std::string &t) {
  size_t a = t.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of(" \t\r\n\f\v");
  return t.substr(a, b - a + 1);
}

std::string upper(std::string s) {
  // The cast to unsigned char is required: toupper has undefined behavior for negative values,
  // which bytes above 127 give where char is signed.
  for (auto &c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// Maps a null or empty string to "", so comparisons and output need no null checks.
const char *str_of(const KWO_STRING *s) { return (s && s->slen > 0 && s->s) ? s->s : ""; }

// Null is returned only when interning fails. Empty text never reaches KWO_StrConstIntern.
KWO_STRING *make_const(const std::string &text, int action, KWO_MSG_ERRSTATE *errstate) {
  if (text.empty()) return &g_empty_string;
  return KWO_StrConstIntern(text.c_str(), (KWO_MEMINT)text.size(), 0, action, errstate);
}

// Compares only the member that belongs to the record's kind. Strings are compared with case,
// unlike names and aliases.
bool slot_equal(const KWO_PREF *p, int a, int b) {
  switch (p->kind) {
    case KWO_PREF_KIND_LONG:
      return p->l[a] == p->l[b];
    case KWO_PREF_KIND_DOUBLE:
      return p->d[a] == p->d[b];
    default:
      return std::strcmp(str_of(p->s[a]), str_of(p->s[b])) == 0;
  }
}

// Copies the values only. The set flags and the effective slot are left to the caller.
void copy_slot(KWO_PREF *p, int to, int from) {
  p->l[to] = p->l[from];
  p->d[to] = p->d[from];
  p->s[to] = p->s[from];
}

const KWO_PREF_NAMED_VALUE *named_value(const KWO_PREF_TYPE *t, double v) {
  if (!t) return nullptr;
  // The exact comparison of doubles is sufficient because the listed values are small whole
  // numbers, which a double holds exactly.
  for (int i = 0; i < t->n_values; i++)
    if (t->values[i].value == v) return &t->values[i];
  return nullptr;
}

// Result codes of one name/value pair.
enum { PR_OK, PR_INTERNAL, PR_UNKNOWN, PR_OBSDIST, PR_EXTONLY, PR_NOVALUE, PR_BADVALUE, PR_BADRANGE };

// The source text of a message: the name, then where the value came from.
std::string source_text(int source, const char *name, const char *path, int line) {
  char buf[2400];
  switch (source) {
    case KWO_PREF_SRC_USERFILE:
    case KWO_PREF_SRC_DISTFILE:
    case KWO_PREF_SRC_CMDLINE_FILE: {
      const char *who = source == KWO_PREF_SRC_USERFILE   ? "user"
                        : source == KWO_PREF_SRC_DISTFILE ? "KWO distribution"
                                                          : "command line";
      std::snprintf(buf, sizeof buf, "%s(%s preference file %s, line %d)", name, who, path ? path : "", line);
      break;
    }
    case KWO_PREF_SRC_ENV:
      std::snprintf(buf, sizeof buf, "%s(environment variable)", name);
      break;
    case KWO_PREF_SRC_CMDLINE:
      std::snprintf(buf, sizeof buf, "%s(command line preference)", name);
      break;
    case KWO_PREF_SRC_RUNTIME_FILE:
      std::snprintf(buf, sizeof buf, "%s(preference file %s, line %d)", name, path ? path : "", line);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s", name);
      break;
  }
  // Limits the text to 2048 characters, even when a long path has filled more of the buffer.
  buf[2048] = '\0';
  return buf;
}

void message(int code, int action, KWO_MSG_ERRSTATE *errstate, const char *a = nullptr, const char *b = nullptr,
             const char *c = nullptr) {
  KWO_MessageSyscode2(code, KWO_MSG_SYSCODE_NONE, 0, action, errstate, a, b, c);
}

void process_error(int source, int code, KWO_PREF *p, const char *name, const char *value, const char *path, int line,
                   int action, KWO_MSG_ERRSTATE *errstate) {
  // PR_INTERNAL gets no message here, since process reports an unexpected kind or source itself.
  if (code == PR_OK || code == PR_INTERNAL) return;
  // A known preference is reported under its table name, an unknown one as the user wrote it.
  std::string st = source_text(source, p ? p->name : name, path, line);
  char tdesc[128] = "";
  // The description is needed only for a bad value or range, and process can return those codes
  // only after it has found the record.
  if (p) KWO_PrefTypeDescription(p, tdesc);
  switch (code) {
    case PR_UNKNOWN:
      message(KWO_M_PREF_UNKNOWN, action, errstate, st.c_str());
      break;
    case PR_OBSDIST:
      message(KWO_M_PREF_OBSINDISTFILE, action, errstate, st.c_str());
      break;
    case PR_EXTONLY:
      message(KWO_M_PREF_EXTSRCONLY, action, errstate, st.c_str());
      break;
    case PR_NOVALUE:
      message(KWO_M_PREF_NOVALUE, action, errstate, st.c_str());
      break;
    case PR_BADVALUE:
      message(KWO_M_PREF_BADVALUE, action, errstate, value, tdesc, st.c_str());
      break;
    case PR_BADRANGE:
      message(KWO_M_PREF_BADRANGE, action, errstate, value, tdesc, st.c_str());
      break;
    default:
      message(KWO_M_INTERR, action, errstate, "unexpected preference source type in pref_process_error()");
      break;
  }
}

// Parses a LONG or DOUBLE value text: an alias of the type or a number.
int parse_number(const KWO_PREF *p, const std::string &v, int source, double *out) {
  const KWO_PREF_TYPE *t = p->type;
  if (v.empty()) {
    // An environment variable that is set but empty switches a BOOLEAN on. From any other source,
    // and for any other numeric type, an empty value is an error.
    if (source == KWO_PREF_SRC_ENV && t == &kTypes[T_BOOLEAN]) {
      *out = 1;
      return PR_OK;
    }
    return PR_NOVALUE;
  }
  if (t)
    for (int i = 0; i < t->n_values; i++)
      for (int j = 0; j < t->values[i].n_alias; j++)
        if (v.size() == std::strlen(t->values[i].alias[j]) && strcasecmp(v.c_str(), t->values[i].alias[j]) == 0) {
          *out = t->values[i].value;
          return PR_OK;
        }
  // The whole text must be the number: a NUL byte (a damaged file) ends
  // the C text early but not the value.
  char *end = nullptr;
  const char *text = v.c_str(), *stop = text + v.size();
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good value look bad.
  errno = 0;
  if (p->kind == KWO_PREF_KIND_LONG) {
    long long x = std::strtoll(text, &end, 10);
    // Refuses text without digits, text with anything after the number, and numbers outside 32
    // bits. "12abc" stops at "a", and 3000000000 fits a long long but exceeds INT32_MAX; both give
    // PR_BADVALUE.
    if (end == text || end != stop || errno == ERANGE || x < INT32_MIN || x > INT32_MAX) return PR_BADVALUE;
    *out = (double)x;
  } else {
    double x = std::strtod(text, &end);
    if (end == text || end != stop) return PR_BADVALUE;
    *out = x;
  }
  // For a type with named values a plain number must be one of them: a BOOLEAN accepts "0" and
  // "1", while "2" gives PR_BADVALUE. Such types never reach the range tests.
  if (t && t->n_values) return named_value(t, *out) ? PR_OK : PR_BADVALUE;
  // A limit counts only when its flag bit is set. For POSINT, "0" is below the minimum of 1 and
  // gives PR_BADRANGE.
  if (t && (t->range_flags & 1) && *out < t->min) return PR_BADRANGE;
  if (t && (t->range_flags & 2) && *out > t->max) return PR_BADRANGE;
  return PR_OK;
}

// The effective slot can only rise here, which makes the result independent of load order. After a
// command-line value (slot 4), a user-file value (slot 1) is stored and marked as set, but slot 4
// stays effective.
void raise_slot(KWO_PREF *p, int slot) {
  p->set[slot] = 1;
  if (slot > p->effective) p->effective = slot;
}

// Processes one pair; the record (or null) goes to *out.
int process(const std::string &raw_name, const std::string &raw_value, int source, KWO_PREF **out, int action,
            KWO_MSG_ERRSTATE *errstate) {
  KWO_PREF *p = kwo_pref::find(raw_name.c_str());
  *out = p;
  if (!p) return PR_UNKNOWN;
  // These source checks come before parsing, so a pair from a forbidden source is refused whatever
  // its value, and nothing is stored.
  if (p->obsolete && source == KWO_PREF_SRC_DISTFILE) return PR_OBSDIST;
  // An external preference can be set only by the environment, a command-line file or a
  // command-line option. User and distribution files and runtime changes are refused.
  if ((p->flags & KWO_PREF_F_EXTERNAL) && source != KWO_PREF_SRC_ENV && source != KWO_PREF_SRC_CMDLINE_FILE &&
      source != KWO_PREF_SRC_CMDLINE)
    return PR_EXTONLY;
  // A value set at run time is taken exactly as given, so leading and trailing blanks of a string
  // survive. Values from the other sources lose them.
  std::string v = source == KWO_PREF_SRC_PENDING ? raw_value : trim(raw_value);
  double num = 0;
  KWO_STRING *text = nullptr;
  if (p->kind == KWO_PREF_KIND_LONG || p->kind == KWO_PREF_KIND_DOUBLE) {
    int r = parse_number(p, v, source, &num);
    if (r != PR_OK) return r;
  } else if (p->kind == KWO_PREF_KIND_STRING) {
    // One pair of matching quotes is removed after trimming, which lets a file keep outer blanks:
    // ' a' with its quotes becomes a blank followed by a. A single quote character alone is too
    // short and stays as it is.
    if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    text = make_const(v, action, errstate);
    if (!text) return PR_INTERNAL;
  } else {
    message(KWO_M_INTERR, action, errstate, "unexpected preference type in pref_process()");
    return PR_INTERNAL;
  }
  // Writes all three members of the slot: a STRING leaves the numbers 0, and a numeric kind leaves
  // the string null.
  auto store = [&](int slot) {
    p->l[slot] = (int32_t)num;
    p->d[slot] = num;
    p->s[slot] = text;
  };
  auto equals = [&](int slot) {
    if (p->kind == KWO_PREF_KIND_LONG) return p->l[slot] == (int32_t)num;
    if (p->kind == KWO_PREF_KIND_DOUBLE) return p->d[slot] == num;
    return std::strcmp(str_of(p->s[slot]), str_of(text)) == 0;
  };
  switch (source) {
    case KWO_PREF_SRC_USERFILE:
      // A user-file value equal to the default does not occupy the slot, so the record still
      // counts as having its default and the next commit leaves it out of the file.
      if (equals(KWO_PREF_SLOT_DEFAULT)) break;
      store(KWO_PREF_SLOT_USERFILE);
      raise_slot(p, KWO_PREF_SLOT_USERFILE);
      break;
    case KWO_PREF_SRC_DISTFILE:
      store(KWO_PREF_SLOT_DISTFILE);
      raise_slot(p, KWO_PREF_SLOT_DISTFILE);
      break;
    case KWO_PREF_SRC_ENV:
      store(KWO_PREF_SLOT_ENV);
      raise_slot(p, KWO_PREF_SLOT_ENV);
      break;
    case KWO_PREF_SRC_CMDLINE_FILE:
    case KWO_PREF_SRC_CMDLINE:
      // The first value wins within this slot. KWO_PrefInit processes options before the
      // command-line file, so an option beats the same name in that file.
      if (p->set[KWO_PREF_SLOT_CMDLINE]) break;
      store(KWO_PREF_SLOT_CMDLINE);
      raise_slot(p, KWO_PREF_SLOT_CMDLINE);
      break;
    case KWO_PREF_SRC_PENDING:
    case KWO_PREF_SRC_RUNTIME_FILE:
      // Any earlier pending value must go first, or the count would rise twice for one record.
      // Changing a pending 5 to 7 lowers g_pending by one and raises it again.
      kwo_pref::drop_pending(p);
      // Setting the value already in effect leaves nothing pending, so this also serves to cancel
      // an earlier change.
      if (equals(p->effective)) break;
      store(KWO_PREF_SLOT_PENDING);
      // The effective slot is not raised: readers continue to see the old value until a commit.
      // The selected flag makes the new value part of a selective commit.
      p->set[KWO_PREF_SLOT_PENDING] = 1;
      p->flags |= KWO_PREF_F_SELECTED;
      g_pending++;
      break;
    default:
      message(KWO_M_INTERR, action, errstate, "unexpected preference source type in pref_process_error()");
      return PR_INTERNAL;
  }
  return PR_OK;
}

// Reads one preference file; false when it cannot be opened.
bool load_file(const char *path, int source, int action) {
  // Binary mode leaves the line ends untouched for the splitting below. When opening fails, errno
  // is left for the caller's message.
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return false;
  // A directory opens but cannot be read as a preference file.
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    // Set after fclose, which may itself change errno, because KWO_PrefInit and KWO_PrefLoadFile
    // put errno in their messages.
    errno = EISDIR;
    return false;
  }
  std::string content;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) content.append(buf, n);
  std::fclose(fp);
  // Lines end in LF, CR LF or a lone CR.
  int line_no = 0;
  size_t i = 0;
  while (i < content.size()) {
    // In "a\r\nb" the search stops at index 1 and the next line starts at 3, so CR LF counts as
    // one line end and the reported line numbers stay correct.
    size_t e = content.find_first_of("\r\n", i);
    std::string line = content.substr(i, e == std::string::npos ? std::string::npos : e - i);
    if (e == std::string::npos)
      i = content.size();
    else
      i = (content[e] == '\r' && e + 1 < content.size() && content[e + 1] == '\n') ? e + 2 : e + 1;
    line_no++;
    std::string t = trim(line);
    // A # begins a comment only as the first non-blank character; later in the line it belongs to
    // the value.
    if (t.empty() || t[0] == '#') continue;
    // Only the first colon separates, so the value may contain more of them: "NAME : a:b" gives
    // the value "a:b".
    size_t colon = t.find(':');
    if (colon == std::string::npos) {
      KWO_MessageSyscode2(KWO_M_PREF_FILESYNTAX, KWO_MSG_SYSCODE_NONE, 0, action, nullptr, line_no, path);
      continue;
    }
    std::string name = trim(t.substr(0, colon)), value = trim(t.substr(colon + 1));
    KWO_PREF *p = nullptr;
    int r = process(name, value, source, &p, action, nullptr);
    // A bad line is reported and skipped. The lines after it are still processed, and the file
    // still counts as loaded.
    if (r != PR_OK) process_error(source, r, p, name.c_str(), value.c_str(), path, line_no, action, nullptr);
  }
  return true;
}

std::string install_dir() {
  char buf[4096];
  // readlink does not add a terminating NUL, so one byte is kept free and the NUL is set from the
  // returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string p(buf);
  // Removes the last two path components: /opt/kwo/bin/kwo becomes /opt/kwo/bin and then /opt/kwo.
  // A slash at position 0 is kept, so the result can shrink to "/" but not to nothing.
  for (int k = 0; k < 2; k++) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return "";
    p.resize(s == 0 ? 1 : s);
  }
  return p;
}


// The author of the preference directory (preference KWO_PREF_DIR, else "kwo").
std::string pref_author() {
  // Reads the effective slot, so a value from the command line or environment counts if it has
  // been processed before this call.
  std::string author = str_of(g_prefs[P_PREF_DIR].s[g_prefs[P_PREF_DIR].effective]);
  return author.empty() ? "kwo" : author;
}

// The preference directory: the application user directory "pref" of the
// author, qualified by release and operating system; "" when it cannot be
// named (the path would be too long).
constexpr int kPrefDirRestrictions = KWO_APPDIR_KWO_RELEASE | KWO_APPDIR_OS;
std::string pref_dir() {
  char path[KWO_PATH_BUFSIZE];
  if (!KWO_AppUserDirBuildPath(kPrefDirRestrictions, 0, path, pref_author().c_str(), "pref", nullptr, MSG_SUPPRESS,
                               nullptr))
    return "";
  return path;
}

const char *const kPrefReadme[] = {
    "This directory holds the state of the KWO preference system.",
    "kwo.pref may be edited with a text editor while no KWO session runs;",
    "keep its comment header, which the preference migration reads.",
    "Deleted files are re-created with default values.",
    nullptr};

// Named values are written by their first alias, which parse_number accepts when the file is read
// again.
std::string value_text_for_file(const KWO_PREF *p, int slot) { return kwo_pref::slot_text(p, slot, true); }

// Writes the whole user file to the temporary path; false on a write failure.
bool write_user_file(const std::vector<std::pair<KWO_PREF *, bool>> &plan, int *err) {
  // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link, and O_TRUNC empties
  // a leftover file of the same name.
  int fd = open(g_tmp_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  // The mode given to open applies only to a file it creates. This gives an existing file the same
  // owner-only permissions.
  fchmod(fd, 0600);
  std::string out;
  std::string rule(68, '#');
  char line[2048];
  // Login, host and date as the session's user information gives them.
  KWO_USER_INFO info;
  // Zeroed first so that a login name left unfilled is null and the header shows an empty one.
  std::memset(&info, 0, sizeof info);
  KWO_GetUserInfo(&info);
  const char *login = info.login_name ? info.login_name : "";
  const char *host = info.host_name;
  const char *date = info.date;
  out += rule + "\n#\n";
  std::snprintf(line, sizeof line, "%c File:    %s\n", '#', g_user_file.c_str());
  out += line;
  std::snprintf(line, sizeof line, "%c Purpose: %s\n", '#', "KWO User Preference File");
  out += line;
  std::snprintf(line, sizeof line, "%c User:    %s@%s\n", '#', login, host);
  out += line;
  std::snprintf(line, sizeof line, "%c Date:    %s\n", '#', date);
  out += line;
  std::snprintf(line, sizeof line, "%c Creator: KWO %s (%s %s m%d f%d)\n", '#', KWO_Version_String(), "linux", "x86_64",
                64, 64);
  out += line;
  static const char *const kText[] = {"   This is your KWO user preference file. KWO created it",
                                      "for you on the date shown above. This can happen for one",
                                      "of two reasons:",
                                      "",
                                      "   1) At startup, KWO noticed that you didn't already",
                                      "      have one.",
                                      "   2) A call was made to PREF_SET with the COMMIT",
                                      "      keyword set, or PREF_COMMIT was called.",
                                      "",
                                      "This file is used to retain preference values that differ",
                                      "from KWO's built in default values. KWO reads it every",
                                      "time it starts, so changes made here persist between KWO",
                                      "sessions.",
                                      "",
                                      "You can edit this file using any standard text editor.",
                                      "The preferences and their allowed values are described",
                                      "in the KWO documentation which is included with KWO.",
                                      "Please note that KWO has a user level API for managing",
                                      "user preferences (HELP,/PREFERENCES, PREF_SET, PREF_GET).",
                                      "Although you are allowed to edit the file directly, it is",
                                      "not necessary that you do so.",
                                      "",
                                      "Before editing this file, you must first ensure that",
                                      "there are no running instances of KWO that can access it.",
                                      "Altering this file outside of KWO's control while an",
                                      "KWO session is running can cause your changes to be ignored",
                                      "or lost."};
  out += "#\n";
  for (const char *t : kText) out += *t ? std::string("# ") + t + "\n" : std::string("#\n");
  out += "#\n" + rule + "\n\n";
  for (const auto &e : plan) {
    KWO_PREF *p = e.first;
    // The flag in the plan selects the source: true takes the value being committed, false the one
    // already in the user-file slot.
    int slot = e.second ? KWO_PREF_SLOT_PENDING : KWO_PREF_SLOT_USERFILE;
    std::string v = value_text_for_file(p, slot);
    // process trims file values, so a string with white space at either end is quoted to survive
    // the next load.
    bool quote = p->kind == KWO_PREF_KIND_STRING && !v.empty() &&
                 (std::isspace((unsigned char)v.front()) || std::isspace((unsigned char)v.back()));
    out += std::string(p->name) + " : " + (quote ? "'" + v + "'" : v);
    // The two line ends can be mixed in one file because load_file accepts both.
    out += p->kind == KWO_PREF_KIND_STRING ? "\r\n" : "\n";
  }
  const char *d = out.data();
  size_t left = out.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop continues from where it stopped; an
    // interruption by a signal is simply retried.
    ssize_t w = write(fd, d, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      close(fd);
      return false;
    }
    d += w;
    left -= (size_t)w;
  }
  // The data must be on disk before the caller renames the file, or a crash could leave an
  // incomplete file under the final name.
  if (fsync(fd) != 0 || close(fd) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

}  // namespace

namespace kwo_pref {

KWO_PREF *records() { return g_prefs; }
int record_count() { return P_COUNT; }
int pending_count() { return g_pending; }

// Surrounding blanks and the case of the given name are ignored. The table names are compared as
// they stand, so they must be in upper case to be found.
KWO_PREF *find(const char *name) {
  if (!name) return nullptr;
  std::string n = upper(trim(name));
  for (auto &p : g_prefs)
    if (n == p.name) return &p;
  return nullptr;
}

// Does nothing when no value is pending, so it may be called for any record without disturbing the
// count.
void drop_pending(KWO_PREF *p) {
  if (!p->set[KWO_PREF_SLOT_PENDING]) return;
  p->set[KWO_PREF_SLOT_PENDING] = 0;
  p->flags &= ~(uint32_t)KWO_PREF_F_SELECTED;
  p->l[KWO_PREF_SLOT_PENDING] = 0;
  p->d[KWO_PREF_SLOT_PENDING] = 0;
  p->s[KWO_PREF_SLOT_PENDING] = nullptr;
  g_pending--;
}

// With alias set, a value of a named type is given by its first alias, so a BOOLEAN 0 reads
// "False"; without it, or for an unlisted value, the number is given.
std::string slot_text(const KWO_PREF *p, int slot, bool alias) {
  char buf[64];
  if (p->kind == KWO_PREF_KIND_STRING) return str_of(p->s[slot]);
  double v = p->kind == KWO_PREF_KIND_LONG ? (double)p->l[slot] : p->d[slot];
  if (alias)
    if (const KWO_PREF_NAMED_VALUE *nv = named_value(p->type, v))
      if (nv->n_alias > 0) return nv->alias[0];
  if (p->kind == KWO_PREF_KIND_LONG)
    std::snprintf(buf, sizeof buf, "%d", (int)p->l[slot]);
  else
    std::snprintf(buf, sizeof buf, "%g", p->d[slot]);
  return buf;
}

// Null means that KWO_PrefInit has not yet reached its loading stage or that the name is unknown.
// Numeric text lies in the shared buffer and lasts until the next such query.
const char *effective_text(const char *name) {
  if (!g_init_done) return nullptr;
  KWO_PREF *p = find(name);
  if (!p) return nullptr;
  const char *r = nullptr;
  KWO_PrefIDEGetStr(p->name, &r);
  return r;
}

std::string default_text(const KWO_PREF *p) {
  char buf[64];
  if (p->kind == KWO_PREF_KIND_LONG) {
    // Numbers are right-aligned in 12 columns: 42 comes out as ten blanks followed by 42.
    std::snprintf(buf, sizeof buf, "%12d", (int)p->l[0]);
    return buf;
  }
  if (p->kind == KWO_PREF_KIND_DOUBLE) {
    KWO_RealSnprintf(buf, sizeof buf, "%#16.8g", p->d[0]);
    return buf;
  }
  return str_of(p->s[0]);
}

const std::string &user_file() { return g_user_file; }
const std::string &dist_file() { return g_dist_file; }
const std::string &cmdline_file() { return g_cmdline_file; }
const char *slot_keyword(int s) { return kSlotKeyword[s]; }
const char *slot_mixed(int s) { return kSlotMixed[s]; }
const char *slot_title(int s) { return kSlotTitle[s]; }
const char *takes_effect_keyword(int t) { return kTeKeyword[t]; }
const char *takes_effect_text(int t) { return kTeText[t]; }

}  // namespace kwo_pref

extern "C" {

// Takes effect only when called before KWO_PrefInit, which reads the name once. A later call
// replaces an earlier one, and null clears it.
void KWO_PrefSetCmdLineFile(const char *path) { g_cmdline_file = path ? path : ""; }

// Nothing is checked here. Unknown names and bad values are reported when KWO_PrefInit processes
// the list.
void KWO_PrefAddCmdLineOption(const char *name, const char *value) {
  g_cmdline_options.emplace_back(name ? name : "", value ? value : "");
}

void KWO_PrefInit(void) {
  // Initialization runs once. The flag is set before the sources are loaded, so a nested call
  // during loading returns at once too.
  if (g_init_done) return;
  // Default values: LONG ones are in the table; STRING defaults become constants.
  for (auto &p : g_prefs) {
    if (p.kind == KWO_PREF_KIND_STRING) p.s[0] = make_const(p.default_text ? p.default_text : "", MSG_RET, nullptr);
    p.effective = 0;
  }
  std::string dist = install_dir();
  // The default of this record is the directory derived from the executable, replacing whatever
  // the table gave.
  g_prefs[P_DIR].s[0] = make_const(dist, MSG_RET, nullptr);
  // Group members, in name order.
  int k = 0;
  for (int g = 0; g < G_COUNT; g++) {
    g_groups[g].members = g_members + k;
    for (auto &p : g_prefs)
      if (p.group == g) g_members[k++] = &p;
    g_groups[g].n_members = (int)(g_members + k - g_groups[g].members);
  }
  // From here on effective_text and KWO_PrefIDEGetStr answer, even while the sources are still
  // being read; they see the values loaded so far.
  g_init_done = true;

  // Without a file named by the caller, one in the installation is used if it is readable. Its
  // values go to the command-line slot and outrank every other loaded source except command-line
  // options.
  if (g_cmdline_file.empty() && !dist.empty()) {
    std::string f = dist + "/bin/bin.x86_64/kwo.pref";
    if (access(f.c_str(), R_OK) == 0) g_cmdline_file = f;
  }
  // Command-line options, latest first: slot 4 keeps the first value stored.
  for (auto it = g_cmdline_options.rbegin(); it != g_cmdline_options.rend(); ++it) {
    KWO_PREF *p = nullptr;
    int r = process(it->first, it->second, KWO_PREF_SRC_CMDLINE, &p, MSG_RET, nullptr);
    if (r != PR_OK)
      process_error(KWO_PREF_SRC_CMDLINE, r, p, it->first.c_str(), it->second.c_str(), nullptr, 0, MSG_RET, nullptr);
  }
  g_cmdline_options.clear();
  if (!g_cmdline_file.empty()) {
    char path[KWO_PATH_BUFSIZE];
    // Limits the name to 1024 characters plus the NUL. The path is then expanded in place, so the
    // buffer has its full size.
    std::snprintf(path, sizeof path < 1025 ? sizeof path : 1025, "%s", g_cmdline_file.c_str());
    KWO_FilePathExpand(path, MSG_RET);
    g_cmdline_file = path;
    if (!load_file(path, KWO_PREF_SRC_CMDLINE_FILE, MSG_RET)) {
      KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path, KWO_MSG_SYSCODE_ERRNO, errno, MSG_RET);
      // The session cannot start without it: end with a failure status.
      KWO_Cleanup(1);
      std::exit(1);
    }
  }
  // Environment variables named like preferences.
  for (char **e = environ; e && *e; e++) {
    if (strncasecmp(*e, "KWO_", 4) != 0) continue;
    const char *eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string name(*e, (size_t)(eq - *e));
    // Variables with the prefix that name no preference are passed over without a message, whereas
    // an unknown name in a file or option is reported.
    if (!kwo_pref::find(name.c_str())) continue;
    KWO_PREF *p = nullptr;
    int r = process(name, eq + 1, KWO_PREF_SRC_ENV, &p, MSG_RET, nullptr);
    if (r != PR_OK) process_error(KWO_PREF_SRC_ENV, r, p, name.c_str(), eq + 1, nullptr, 0, MSG_RET, nullptr);
  }
  std::string home = KWO_FileOpGetHomeDir();
  struct stat st;
  // An unusable home directory only causes a message; initialization continues.
  if (home.empty() || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(home.c_str(), W_OK) != 0)
    KWO_MessageErrno(KWO_M_FILE_CNTMKDIR, EACCES, MSG_INFO, home.c_str());
  // Must come after the command line and environment, because the directory name depends on a
  // preference that they can set.
  g_pref_dir = pref_dir();
  g_user_file = g_pref_dir.empty() ? "" : g_pref_dir + "/kwo.pref";
  // The result is ignored: without a user file the values from the other sources simply stand.
  if (!g_user_file.empty()) load_file(g_user_file.c_str(), KWO_PREF_SRC_USERFILE, MSG_RET);
  char host[256] = "";
  // The array starts zeroed and its last byte is not offered, so the name is terminated even if it
  // was cut short.
  gethostname(host, sizeof host - 1);
  // Host and process id keep sessions that share the directory from writing to the same temporary
  // file. It lies beside the user file because rename works only within one file system.
  g_tmp_file = g_pref_dir + "/kwo_" + host + "_" + std::to_string((long long)getpid()) + ".pref";
  // Read after the other sources so that any of them can redirect the location of the distribution
  // file.
  std::string d = str_of(g_prefs[P_DIR].s[g_prefs[P_DIR].effective]);
  g_dist_file = d + "/resource/pref/kwo.pref";
  load_file(g_dist_file.c_str(), KWO_PREF_SRC_DISTFILE, MSG_RET);
}

void KWO_PrefLoadFile(const char *path, int source) {
  // Only a file requested at run time is reported when it cannot be opened. The values of such a
  // file become pending and are not yet effective.
  if (!load_file(path, source, MSG_RET) && source == KWO_PREF_SRC_RUNTIME_FILE)
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path, KWO_MSG_SYSCODE_ERRNO, errno, MSG_LONGJMP);
}

int pref_load_internal(const char *name, int name_len, const char *value, int value_len, int source, int action,
                       KWO_MSG_ERRSTATE *errstate) {
  // A negative length means that the text ends at its NUL; otherwise exactly that many characters
  // are taken.
  std::string n(name, name_len < 0 ? std::strlen(name) : (size_t)name_len);
  std::string v(value, value_len < 0 ? std::strlen(value) : (size_t)value_len);
  KWO_PREF *p = nullptr;
  int r = process(n, v, source, &p, action, errstate);
  if (r == PR_OK) return 1;
  process_error(source, r, p, n.c_str(), v.c_str(), nullptr, 0, action, errstate);
  return 0;
}

// Builds texts such as "LONG(BOOLEAN)" for a named type, "LONG(0 <= v)" for a lower limit, or just
// the kind when nothing restricts the value. The text goes into the caller's buffer, which is also
// returned.
char *KWO_PrefTypeDescription(KWO_PREF *pref, char *buf) {
  const char *kind = pref->kind == KWO_PREF_KIND_LONG     ? "LONG"
                     : pref->kind == KWO_PREF_KIND_DOUBLE ? "DOUBLE"
                                                          : "STRING";
  const KWO_PREF_TYPE *t = pref->type;
  bool dbl = pref->kind == KWO_PREF_KIND_DOUBLE;
  if (!t || pref->kind == KWO_PREF_KIND_STRING) {
    std::strcpy(buf, kind);
  } else if (t->n_values) {
    std::sprintf(buf, "%s(%s)", kind, t->name);
  } else if ((t->range_flags & 3) == 3) {
    if (dbl)
      std::sprintf(buf, "%s(%g <= v <= %g)", kind, t->min, t->max);
    else
      std::sprintf(buf, "%s(%d <= v <= %d)", kind, (int)t->min, (int)t->max);
  } else if (t->range_flags & 1) {
    if (dbl)
      std::sprintf(buf, "%s(%g <= v)", kind, t->min);
    else
      std::sprintf(buf, "%s(%d <= v)", kind, (int)t->min);
  } else if (t->range_flags & 2) {
    if (dbl)
      std::sprintf(buf, "%s(v <= %g)", kind, t->max);
    else
      std::sprintf(buf, "%s(v <= %d)", kind, (int)t->max);
  } else {
    std::strcpy(buf, kind);
  }
  return buf;
}

// Returns 1 on success, also when there was nothing to commit, and 0 on failure. The records
// change only after the new file is in place, so a failed write or rename leaves every pending
// value to be tried again.
int KWO_PrefCommit(int selective, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!g_dir_made) {
    char path[KWO_PATH_BUFSIZE];
    std::snprintf(path, sizeof path, "%s", g_pref_dir.c_str());
    // Runs before the test for pending values, so a first commit ensures the directory even if it
    // has nothing to write.
    if (!KWO_AppUserDirEnsure(kPrefDirRestrictions, !g_pref_dir.empty(), path, pref_author().c_str(), nullptr, nullptr,
                              0, "pref", nullptr, "KWO User Preference Data", kPrefReadme, 1, action, errstate))
      return 0;
    g_dir_made = true;
  }
  if (g_pending == 0) return 1;
  // What the file receives: user-file values, and the values committed now
  // unless they equal the default.
  std::vector<std::pair<KWO_PREF *, bool>> plan;
  std::vector<KWO_PREF *> committed;
  for (auto &p : g_prefs) {
    // A selective commit takes only pending values that are still marked as selected. The others
    // stay pending, and their present user-file value is written again.
    bool now = p.set[KWO_PREF_SLOT_PENDING] && (!selective || (p.flags & KWO_PREF_F_SELECTED));
    if (!now) {
      // The file is rewritten as a whole, so values not changed now must be included or they would
      // be lost.
      if (p.set[KWO_PREF_SLOT_USERFILE]) plan.emplace_back(&p, false);
      continue;
    }
    committed.push_back(&p);
    // A value set back to its default is committed but not written, which removes its line from
    // the file.
    if (!slot_equal(&p, KWO_PREF_SLOT_PENDING, KWO_PREF_SLOT_DEFAULT)) plan.emplace_back(&p, true);
  }
  if (committed.empty()) return 1;
  int err = 0;
  if (!write_user_file(plan, &err)) {
    unlink(g_tmp_file.c_str());
    KWO_MessageFileSyscode2(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, g_tmp_file.c_str(), KWO_MSG_SYSCODE_ERRNO, err, action,
                            errstate);
    return 0;
  }
  // rename replaces the old file in one step, so a reader finds either the complete old file or
  // the complete new one.
  if (rename(g_tmp_file.c_str(), g_user_file.c_str()) != 0) {
    err = errno;
    unlink(g_tmp_file.c_str());
    KWO_MessageFileSyscode2(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, g_user_file.c_str(), KWO_MSG_SYSCODE_ERRNO, err, action,
                            errstate);
    return 0;
  }
  for (KWO_PREF *p : committed) {
    // The copy must come before drop_pending, which clears the pending slot.
    copy_slot(p, KWO_PREF_SLOT_USERFILE, KWO_PREF_SLOT_PENDING);
    p->set[KWO_PREF_SLOT_USERFILE] = 1;
    p->effective = KWO_PREF_SLOT_USERFILE;
    kwo_pref::drop_pending(p);
    // Matches the rule for writing the file: with a default of 1, committing 1 over a user value
    // of 0 leaves the user-file slot unset and the default effective.
    if (slot_equal(p, KWO_PREF_SLOT_USERFILE, KWO_PREF_SLOT_DEFAULT)) {
      p->set[KWO_PREF_SLOT_USERFILE] = 0;
      p->effective = KWO_PREF_SLOT_DEFAULT;
    }
  }
  // Callbacks run in a second pass, when all records are updated, so each of them sees the
  // complete set of new values.
  for (KWO_PREF *p : committed)
    if (p->commit_cb) p->commit_cb();
  return 1;
}

void KWO_PrefDiscardPending(void) {
  // drop_pending also clears the selected flags; user-file and effective values are untouched.
  for (auto &p : g_prefs) kwo_pref::drop_pending(&p);
  g_pending = 0;
}

KWO_PREF_GROUP *KWO_PrefGroupTable(void) { return g_groups; }
int KWO_PrefGroupCount(void) { return G_COUNT; }
// The value stays pending, but a selective commit skips it until it is set again or a full commit
// takes it.
void KWO_PrefClearSelected(KWO_PREF *pref) { pref->flags &= ~(uint32_t)KWO_PREF_F_SELECTED; }

// ---- accessors and commit-callback setters, one per preference

#define ACC_LONG(id) \
  int KWO_PrefValueKWO_##id(void) { return g_prefs[P_##id].l[g_prefs[P_##id].effective]; }
// Never returns null: a slot without a string gives the shared empty one, so callers can use the
// result directly.
#define ACC_STRING(id)                                            \
  KWO_STRING *KWO_PrefValueKWO_##id(void) {                       \
    KWO_STRING *s = g_prefs[P_##id].s[g_prefs[P_##id].effective]; \
    return s ? s : &g_empty_string;                               \
  }
// The kind given in the list is pasted into the macro name and selects the LONG or STRING form,
// the two that exist.
#define ACC(id, kind) ACC_##kind(id)
KWO_PREF_ACCESSORS(ACC)
#undef ACC
#undef ACC_LONG
#undef ACC_STRING

#define CB(id)                                                            \
  KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_##id(KWO_PREF_COMMIT_CB cb) { \
    KWO_PREF_COMMIT_CB old = g_prefs[P_##id].commit_cb;                   \
    g_prefs[P_##id].commit_cb = cb;                                       \
    return old;                                                           \
  }
KWO_PREF_CALLBACKS(CB)
#undef CB

const char *KWO_PrefDefaultValueKWO_WDE_EDIT_FONT(void) { return g_prefs[P_WDE_EDIT_FONT].default_text; }
// Returns the text from the table and not the constant in slot 0, so it is available before
// KWO_PrefInit.
const char *KWO_PrefDefaultValueKWO_WDE_INPUT_FONT(void) { return g_prefs[P_WDE_INPUT_FONT].default_text; }
const char *KWO_PrefDefaultValueKWO_WDE_LOG_FONT(void) { return g_prefs[P_WDE_LOG_FONT].default_text; }

// ---- development-host interface

int KWO_PrefIDECommit(int action, KWO_MSG_ERRSTATE *errstate) {
  // Exceptions must not pass into the calling host through the C interface, so they are turned
  // into the failure result 0.
  try {
    return KWO_PrefCommit(0, action, errstate);
  } catch (...) {
    return 0;
  }
}

// Finds a record for the host functions. An unknown name is recorded with a suppressed message,
// and any exception from that is absorbed, so the caller only has to test for null.
static KWO_PREF *ide_find(const char *name) {
  KWO_PREF *p = kwo_pref::find(name);
  if (!p) {
    try {
      KWO_MessageSyscode2(KWO_M_PREF_UNKNOWN, KWO_MSG_SYSCODE_NONE, 0, MSG_SUPPRESS, nullptr, name ? name : "");
    } catch (...) {
    }
  }
  return p;
}

int KWO_PrefIDEGetInt(const char *name, int *out) {
  KWO_PREF *p = ide_find(name);
  // Only LONG records qualify; a DOUBLE or STRING gives 0 and leaves the output unchanged.
  if (!p || p->kind != KWO_PREF_KIND_LONG) return 0;
  if (out) *out = p->l[p->effective];
  return 1;
}

// Works for every kind. A string result points at the record's own text, a number at the shared
// buffer. On failure the output is not touched.
int KWO_PrefIDEGetStr(const char *name, const char **out) {
  if (!g_init_done) return 0;
  KWO_PREF *p = ide_find(name);
  if (!p) return 0;
  if (p->kind == KWO_PREF_KIND_LONG) {
    std::snprintf(g_text_buf, sizeof g_text_buf, "%d", (int)p->l[p->effective]);
    *out = g_text_buf;
  } else if (p->kind == KWO_PREF_KIND_DOUBLE) {
    std::snprintf(g_text_buf, sizeof g_text_buf, "%lf", p->d[p->effective]);
    *out = g_text_buf;
  } else {
    *out = str_of(p->s[p->effective]);
  }
  return 1;
}

int KWO_PrefIDEPendingCount(void) { return g_pending; }

// Tests only the minimum and maximum of the type; whether a value is one of the named ones is
// decided by parse_number when it is set. An unknown name or a record that is not LONG gives 0.
int KWO_PrefIDERangeCheck(const char *name, int value) {
  KWO_PREF *p = ide_find(name);
  if (!p || p->kind != KWO_PREF_KIND_LONG) return 0;
  const KWO_PREF_TYPE *t = p->type;
  if (t && (t->range_flags & 1) && value < t->min) return 0;
  if (t && (t->range_flags & 2) && value > t->max) return 0;
  return 1;
}

int KWO_PrefIDEReadOnlyCheck(const char *name, int *slot) {
  KWO_PREF *p = ide_find(name);
  if (!p) return 0;
  // The effective slot is reported whether or not the preference is read-only, which tells the
  // host where the present value came from.
  if (slot) *slot = p->effective;
  return (p->flags & KWO_PREF_F_EXTERNAL) ? 1 : 0;
}

void KWO_PrefIDEResetPending(const char **names, int count) {
  if (g_pending == 0) return;
  // A count of 0 means all preferences, not none. Otherwise only the named ones are reset, and
  // unknown names are skipped.
  if (count == 0) {
    KWO_PrefDiscardPending();
    return;
  }
  for (int i = 0; i < count; i++)
    if (KWO_PREF *p = ide_find(names[i])) kwo_pref::drop_pending(p);
}

// Goes through text so that integers get the same alias, range and source checks as any other
// value. The longest int needs 11 characters and the NUL.
int KWO_PrefIDESetInt(const char *name, int value, int action, KWO_MSG_ERRSTATE *errstate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  return KWO_PrefIDESetStr(name, buf, action, errstate);
}

int KWO_PrefIDESetStr(const char *name, const char *text, int action, KWO_MSG_ERRSTATE *errstate) {
  // An unknown name ends here, before pref_load_internal would report it under the caller's
  // action.
  if (!ide_find(name)) return 0;
  try {
    // Null text counts as empty: a STRING preference becomes empty, while a numeric one is refused
    // for lack of a value. Success makes the value pending, and KWO_PrefIDECommit puts it into
    // effect.
    return pref_load_internal(name, -1, text ? text : "", -1, KWO_PREF_SRC_PENDING, action, errstate);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
