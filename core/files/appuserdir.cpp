// The application user directory: "$HOME/.kwo", with one directory per
// author and below it one per application, optionally qualified by version
// and system so that different releases or platforms do not share it. Every
// directory holds a Readme.txt that says what it is. The language functions
// APP_USER_DIR and APP_USER_DIR_QUERY and the core's own directories use it.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "files/fileroutines_int.h"
#include "kwo.h"
#include "kwo/fileops.h"
#include "runtime/exec_int.h"

using namespace kwo_filertn;

namespace {

// Set only after both the root directory and its Readme.txt succeeded, so a failed attempt is
// repeated on the next call; once set, later calls in the process skip the root altogether.
bool g_root_done = false;
// The same latch for the default author, whether it was named outright or meant by a null or empty
// author. Other authors are checked on each call.
bool g_default_author_done = false;

// The closing nullptr ends the list, since the writer loops until it meets one. This text is
// written with version 2 in KWO_AppUserDirEnsureAuthor; a file that already carries 2 or more is
// kept, so changed wording reaches existing directories only if that number is raised too.
const char *const kRootText[] = {
    "   This is the KWO application user directory, usually called",
    "the .kwo directory. KWO created it for you on the date shown",
    "above, the first time a part of KWO or an application written",
    "in it needed to keep a file that must persist from one KWO",
    "session to the next. There is one such directory per user, in",
    "the user's home directory; other users of this computer have",
    "their own.",
    "",
    "",
    "Why \".kwo\"? Why here?",
    "---------------------",
    "",
    "   Programs keep their per-user settings and data in the home",
    "directory, under a name that begins with a dot. File listings",
    "do not show such names unless asked to, so these directories",
    "stay out of the way of the user's own files. KWO follows this",
    "convention: everything it keeps for you lives below this one",
    "directory, which makes it easy to find, to back up and, when",
    "necessary, to remove.",
    "",
    "",
    "Can I store things here?",
    "------------------------",
    "",
    "   Not directly. The directories below this one belong to KWO",
    "and to applications written in KWO, which expect to find them",
    "as they left them. Your own files belong elsewhere in your home",
    "directory. Files placed here by hand may be overwritten or",
    "removed without notice when KWO or an application re-creates",
    "its directories.",
    "",
    "   If you write KWO applications that need to keep files between",
    "sessions, you are welcome to use this directory for them: the",
    "function APP_USER_DIR creates a directory for your application",
    "below this one (and a Readme.txt that describes it) and returns",
    "its path, and APP_USER_DIR_QUERY lists the directories that",
    "exist. Use them rather than building paths to this directory",
    "yourself, so that your application follows the organization",
    "described below.",
    "",
    "",
    "Organization of the .kwo directory",
    "----------------------------------",
    "",
    "   The directories directly below this one are author",
    "directories: one per author (a person, a company or a project)",
    "of applications. The author directory named \"kwo\" belongs to",
    "KWO itself and to the applications that come with it. Each",
    "author directory holds a Readme.txt that names its author.",
    "",
    "   Below an author directory there is one application directory",
    "per application. Its name is the name the application asked",
    "for, in lower case, with blanks and punctuation replaced by",
    "underscores. An application that must not share its files",
    "between different versions of itself, different releases of",
    "KWO, or different systems asks for its directory to be",
    "restricted: the name then carries a number that says which",
    "restrictions apply, followed by one qualifier per restriction,",
    "for example",
    "",
    "      viewer_2-20-linux-x86_64",
    "",
    "for an application directory kept apart per operating system",
    "and per processor architecture. Each application directory",
    "holds a Readme.txt that names the application, the user and",
    "the KWO release that created it, and the restrictions under",
    "which it is shared. The header of every Readme.txt carries a",
    "README Version line; an application that raises that version",
    "has its Readme.txt written anew.",
    "",
    "",
    "Deleting the .kwo directory",
    "---------------------------",
    "",
    "   Everything below this directory can be re-created: KWO and",
    "well-behaved applications make the directories and files they",
    "need again when they find them missing. Deleting the directory",
    "therefore does no lasting harm, but it does lose whatever was",
    "kept here: preference settings, command history, cached files",
    "and the data of your applications return to their defaults.",
    "",
    "   To delete it safely:",
    "",
    "   - End every KWO session first, so that no session writes",
    "     into the directory while it is being removed, or re-creates",
    "     parts of it afterwards.",
    "   - Look through the application directories before you delete",
    "     them, and keep a copy of anything you may want back, in",
    "     particular your preference file.",
    "   - Remove single author or application directories rather",
    "     than the whole tree when only one application misbehaves;",
    "     the Readme.txt of each directory names its owner.",
    "",
    "   The directory will be created again, with this file, the next",
    "time KWO needs it; nothing else has to be done to restore it.",
    nullptr};

// Body used when the caller of KWO_AppUserDirEnsureAuthor gives neither lines nor a text variable.
// It ends with nullptr like the root text.
const char *const kAuthorText[] = {"   This is the author subdirectory used by core KWO",
                                   "functionality as well as vendor supplied applications.", nullptr};

// Lower case, with tab, blank, ( ) - . : < > made '_'.
std::string sanitise(const char *text) {
  std::string s = text ? text : "";
  for (char &c : s) {
    // strchr also finds the terminating zero of its search string, so a zero character has to be
    // ruled out separately. Each character is replaced by exactly one: "My App (1.2)" becomes
    // "my_app__1_2_".
    if (std::strchr("\t ()-.:<>", c) && c != '\0') c = '_';
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can have.
    c = (char)std::tolower((unsigned char)c);
  }
  return s;
}

// A missing or empty preference falls back to "kwo". The result is raw text; callers pass it
// through sanitise before using it as a directory name.
std::string default_author() {
  const char *p = kwo_exec::pref_text("KWO_PREF_DIR", "");
  return (p && *p) ? p : "kwo";
}

bool is_default_author(const char *author) {
  // Null and empty both mean the default author. Case is ignored because sanitise lowers it
  // anyway, so "KWO" and "kwo" would end up in the same directory.
  return !author || !*author || strcasecmp(author, default_author().c_str()) == 0;
}

// The length field rules, not a terminator; a zero length or a null pointer gives an empty string.
std::string version_text(const KWO_STRING &s) { return (s.slen > 0 && s.s) ? std::string(s.s, (size_t)s.slen) : ""; }

// The qualifier of one restriction bit (its query form when queried).
std::string qualifier(int bit, bool queried, const char *app_version) {
  // The query forms are file name patterns for KWO_FilePathGlob. Their '*' survives the later pass
  // through sanitise because it is not among the replaced characters.
  const KWO_SYSV_VERSION *v = KWO_SysvVersionAddr();
  char buf[32];
  switch (bit) {
    case KWO_APPDIR_APPVERSION: return queried ? "*" : (app_version ? app_version : "");
    case KWO_APPDIR_KWO_RELEASE: return queried ? "kwo_*" : KWO_Folder_Version();
    case KWO_APPDIR_OS: return queried ? "*" : version_text(v->os);
    case KWO_APPDIR_FAMILY: return queried ? "*" : version_text(v->os_family);
    case KWO_APPDIR_ARCH: return queried ? "*" : version_text(v->arch);
    case KWO_APPDIR_MEMORY_BITS:
      if (queried) return "m*";
      // The leading letter tells the two bit counts apart in a name: 64 gives "m64" here and "f64"
      // for file offsets. The query forms keep the letter so that only the number varies.
      std::snprintf(buf, sizeof buf, "m%d", (int)v->memory_bits);
      return buf;
    case KWO_APPDIR_FILE_OFFSET_BITS:
      if (queried) return "f*";
      std::snprintf(buf, sizeof buf, "f%d", (int)v->file_offset_bits);
      return buf;
    default: return "";
  }
}

// Login, host and date as the user information gives them (the date in the
// same layout as SYSTIME's text).
std::string user_text(const KWO_USER_INFO &u) {
  return std::string(u.login_name ? u.login_name : "") + "@" + u.host_name;
}

void too_long_message(const char *what, int action, KWO_MSG_ERRSTATE *errstate) {
  if (errstate)
    KWO_MessageSyscode2(KWO_M_FILE_NAMETOOLONG, KWO_MSG_SYSCODE_NONE, 0, action, errstate, what);
  else
    KWO_Message(KWO_M_FILE_NAMETOOLONG, action, what);
}

// A path of exactly KWO_PATH_MAX characters still passes. The terminator is not counted in this
// length.
bool name_too_long(const std::string &path, const char *what, int action, KWO_MSG_ERRSTATE *errstate) {
  if (path.size() <= KWO_PATH_MAX) return false;
  too_long_message(what, action, errstate);
  return true;
}

// The lines of a string variable (which must be a string).
std::vector<std::string> text_lines(KWO_VARIABLE *text) {
  std::vector<std::string> out;
  StrElts e = string_arg(text);
  for (KWO_MEMINT i = 0; i < e.n; i++) out.push_back(str_text(e.s[i]));
  return out;
}

// Writes the README of an application (or of the root or an author).
int write_readme(int restrictions, bool is_app, const std::string &dir, const char *purpose,
                 const char *const *lines, KWO_VARIABLE *text, const char *app_version, int version, int action,
                 KWO_MSG_ERRSTATE *errstate) {
  // The two null pointers stand for the user information and creator version, which the writer
  // then takes from the current user and the running release.
  return KWO_AppUserWriteReadme(restrictions, is_app ? 1 : 0, dir.c_str(), purpose, lines, text, app_version, version,
                                nullptr, nullptr, action, errstate);
}

bool ensure_dir(const std::string &dir, int action, KWO_MSG_ERRSTATE *errstate) {
  // The test runs with messages suppressed because a missing directory is an expected case here.
  // Only a failing mkdir is reported, under the caller's action.
  if (KWO_FileOpTest(dir.c_str(), KWO_FILEOP_KIND_DIR, 0, 0, 0, 0, 0, nullptr, MSG_SUPPRESS)) return true;
  return KWO_FileOpMkdir(dir.c_str(), 0755, action, errstate) != 0;
}

// ---- language functions

struct AppKw {
  // One structure serves both language functions. KWO_KWProcessByOffset fills it through the
  // offsets in app_table, so a field and its table row must keep the same type.
  int free_required;
  // Tells whether the keyword was given; author_text is used only when this is nonzero.
  // count_there does the same for count.
  int author_text_there;
  KWO_VARIABLE *author_text;
  KWO_LONG author_version;
  int count_there;
  KWO_VARIABLE *count;
  int exclude;
  // The seven QUERY_ keywords share this field, which is read as a mask of KWO_APPDIR_ bits. A bit
  // has an effect only if the same restriction is in force as well.
  int queries;
  KWO_STRING appversion;
  // Mask shared by the RESTRICT_ keywords that are flags. RESTRICT_APPVERSION is text instead, and
  // its bit is derived later from whether that text is empty.
  int restrictions;
};

// Bits that say which function accepts a table row. Each function hands its own bit to the keyword
// processing, and rows marked with both belong to both.
enum { M_DIR = 1, M_QUERY = 2 };
#define AK(f) KWO_KW_OFFSETOF2(AppKw, f)
KWO_KWDEF app_table[] = {
    {"AUTHOR_README_TEXT", TYP_UNDEFINED, M_DIR, KWO_KWF_INPUT_VAR, (int *)AK(author_text_there), AK(author_text)},
    {"AUTHOR_README_VERSION", TYP_LONG, M_DIR, KWO_KWF_ZERO, nullptr, AK(author_version)},
    {"COUNT", TYP_UNDEFINED, M_QUERY, KWO_KWF_OUTPUT, (int *)AK(count_there), AK(count)},
    {"EXCLUDE_CURRENT", TYP_LONG, M_QUERY, KWO_KWF_ZERO, nullptr, AK(exclude)},
    {"QUERY_APPVERSION", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_APPVERSION, nullptr, AK(queries)},
    {"QUERY_ARCH", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_ARCH, nullptr, AK(queries)},
    {"QUERY_FAMILY", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_FAMILY, nullptr, AK(queries)},
    {"QUERY_FILE_OFFSET_BITS", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_FILE_OFFSET_BITS, nullptr, AK(queries)},
    {"QUERY_KWO_RELEASE", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_KWO_RELEASE, nullptr, AK(queries)},
    {"QUERY_MEMORY_BITS", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_MEMORY_BITS, nullptr, AK(queries)},
    {"QUERY_OS", TYP_LONG, M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_OS, nullptr, AK(queries)},
    {"RESTRICT_APPVERSION", TYP_STRING, M_DIR | M_QUERY, KWO_KWF_ZERO, nullptr, AK(appversion)},
    {"RESTRICT_ARCH", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_ARCH, nullptr, AK(restrictions)},
    {"RESTRICT_FAMILY", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_FAMILY, nullptr, AK(restrictions)},
    {"RESTRICT_FILE_OFFSET_BITS", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_FILE_OFFSET_BITS, nullptr,
     AK(restrictions)},
    {"RESTRICT_KWO_RELEASE", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_KWO_RELEASE, nullptr,
     AK(restrictions)},
    {"RESTRICT_MEMORY_BITS", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_MEMORY_BITS, nullptr,
     AK(restrictions)},
    {"RESTRICT_OS", TYP_LONG, M_DIR | M_QUERY, KWO_KWF_VALUE | (int)KWO_APPDIR_OS, nullptr, AK(restrictions)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef AK

// The first element of a string argument (KWO_M_REQSTR otherwise);
// must_have: empty is KWO_M_NULLSTR.
std::string string_first(KWO_VARIABLE *v, bool must_have) {
  // An argument without elements counts as an empty string, so both cases meet the same must_have
  // test. Elements after the first are ignored.
  StrElts e = string_arg(v);
  std::string t = e.n > 0 ? str_text(e.s[0]) : "";
  if (must_have && t.empty()) KWO_MessageVarError(KWO_M_NULLSTR, v, MSG_LONGJMP);
  return t;
}

// The checks go from variable to type to storage: a file variable can have string type and still
// has to be refused, because text_lines reads the elements directly.
void check_text_var(KWO_VARIABLE *v) {
  KWO_VarEnsureSimple(v);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
}

}  // namespace

extern "C" {

const char *KWO_AppUserDirRootPath(void) {
  // Built once and kept for the life of the process, which keeps the returned pointer valid for
  // callers.
  static std::string root;
  if (root.empty()) {
    const char *home = KWO_FileOpGetHomeDir();
    std::string h = home ? home : "";
    // A home directory with or without a final slash gives the same path: "/home/u/" and "/home/u"
    // both become "/home/u/.kwo". Without a home directory the result is "/.kwo".
    root = (!h.empty() && h.back() == '/') ? h + ".kwo" : h + "/.kwo";
  }
  return root.c_str();
}

// Appends one part at the cursor and advances it, with room counting the characters left before
// the terminator. With room 10, "x86-64" and a dash need 7: "-x86_64" is written and 3 remain. If
// the part does not fit, the result is 0 and neither the buffer, the cursor nor room changes.
int KWO_AppUserDirAppendQualifier(char **cursor, const char *text, int dash, int *room) {
  size_t need = (dash ? 1 : 0) + std::strlen(text);
  if ((int)need > *room) return 0;
  if (dash) *(*cursor)++ = '-';
  // The separating dash is written before this step, outside the cleaned text. Dashes inside the
  // text turn into '_', so '-' appears only between parts. The length is unchanged, which keeps
  // the room computed above valid.
  std::string q = sanitise(text);
  std::memcpy(*cursor, q.c_str(), q.size());
  *cursor += q.size();
  **cursor = '\0';
  *room -= (int)need;
  return 1;
}

// The answer comes back through needs_writing; the return value is 1 on every path. A file that
// cannot be opened, or whose header has no version line, needs writing.
int KWO_AppUserReadmeIsCurrent(int *needs_writing, const char *readme, int version, int action,
                               KWO_MSG_ERRSTATE *errstate) {
  *needs_writing = 1;
  FILE *fp = std::fopen(readme, "rb");
  if (!fp) return 1;
  char line[257];
  int rules = 0;
  while (KWO_FileFgets(line, sizeof line, fp)) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    static const char key[] = "README Version:";
    // The key is matched without regard to case and after leading blanks, so a header that was
    // slightly edited by hand is still recognised.
    if (strncasecmp(p, key, sizeof key - 1) == 0) {
      p += sizeof key - 1;
      while (*p == ' ' || *p == '\t') p++;
      // A higher number in the file also counts as current: with 2 in the file, a request for 2
      // keeps it and one for 3 rewrites it. Text without a number reads as 0 and is therefore
      // replaced for any version from 1 up.
      if (std::atoi(p) >= version) *needs_writing = 0;
      break;
    }
    // The header stands between two rules of dashes. Stopping at the second keeps a version line
    // in the free text below it from being taken for the real one.
    if (std::strstr(line, "-------------------------") && ++rules == 2) break;
  }
  std::fclose(fp);
  return 1;
}

// Returns 1 both when the file was written and when the existing one is recent enough. Otherwise
// the whole content is put together in memory first, and the file is opened only when it is
// complete.
int KWO_AppUserWriteReadme(int restrictions, int is_app, const char *dir, const char *purpose,
                           const char *const *lines, KWO_VARIABLE *text, const char *app_version, int version,
                           const char *user_info, const char *creator_version, int action,
                           KWO_MSG_ERRSTATE *errstate) {
  std::string path = std::string(dir) + "/Readme.txt";
  int needs = 1;
  KWO_AppUserReadmeIsCurrent(&needs, path.c_str(), version, action, errstate);
  if (!needs) return 1;
  std::vector<std::string> text_body;
  // The variable is checked and copied before anything is opened, so an unsuitable argument leaves
  // an existing Readme.txt as it was.
  if (text) {
    check_text_var(text);
    text_body = text_lines(text);
  }
  const KWO_SYSV_VERSION *v = KWO_SysvVersionAddr();
  std::string creator = creator_version ? creator_version : version_text(v->release);
  std::string out;
  char buf[2048];
  auto line = [&](const std::string &l) {
    out += l;
    out += '\n';
  };
  // KWO_AppUserReadmeIsCurrent finds the end of the header by these two rules, so both the lines
  // and their place around the version line must be kept.
  std::string rule(69, '-');
  line(rule);
  std::snprintf(buf, sizeof buf, "Directory: %s", dir);
  line(buf);
  std::snprintf(buf, sizeof buf, "Purpose:   %s", purpose ? purpose : "");
  line(buf);
  KWO_USER_INFO info;
  // Needed even when the caller supplies user_info, because the date line is taken from this
  // structure.
  KWO_GetUserInfo(&info);
  line("User:  " + (user_info ? std::string(user_info) : user_text(info)));
  line("Date:  " + std::string(info.date));
  std::snprintf(buf, sizeof buf, "README Creator:  KWO %s (%s %s m%d f%d)", creator.c_str(), version_text(v->os).c_str(),
                version_text(v->arch).c_str(), (int)v->memory_bits, (int)v->file_offset_bits);
  line(buf);
  std::snprintf(buf, sizeof buf, "README Version:  %d", version);
  line(buf);
  if (is_app) {
    if (!restrictions) {
      line("Sharing Criteria: <no restrictions>");
    } else {
      line("Sharing Criteria:");
      // This line depends on the text and not on its restriction bit. Callers with an application
      // version therefore set the bit first, or a directory restricted by version alone would be
      // described as having no restrictions.
      if (app_version && *app_version) line(std::string("    Application Version:       ") + app_version);
      if (restrictions & KWO_APPDIR_KWO_RELEASE) line("    !VERSION.RELEASE:          " + creator);
      if (restrictions & KWO_APPDIR_OS) line("    !VERSION.OS:               " + version_text(v->os));
      if (restrictions & KWO_APPDIR_FAMILY) line("    !VERSION.OS_FAMILY:        " + version_text(v->os_family));
      if (restrictions & KWO_APPDIR_ARCH) line("    !VERSION.ARCH:             " + version_text(v->arch));
      if (restrictions & KWO_APPDIR_MEMORY_BITS) {
        std::snprintf(buf, sizeof buf, "    !VERSION.MEMORY_BITS:      %d", (int)v->memory_bits);
        line(buf);
      }
      if (restrictions & KWO_APPDIR_FILE_OFFSET_BITS) {
        std::snprintf(buf, sizeof buf, "    !VERSION.FILE_OFFSET_BITS: %d", (int)v->file_offset_bits);
        line(buf);
      }
    }
  }
  line(rule);
  line("");
  // A text variable takes precedence over lines. With neither, the file consists of the header
  // alone.
  if (text) {
    for (const std::string &l : text_body) line(l);
  } else if (lines) {
    for (const char *const *l = lines; *l; l++) line(*l);
  }
  KWO_SFILE *s = KWO_SFileOpen(KWO_MSG_NO_UNIT, path.c_str(), KWO_FA_WRITE | KWO_FA_NEW, 0, 0, 0, nullptr, action,
                               errstate);
  if (!s) return 0;
  KWO_MEMINT n = KWO_SFileWrite(out.data(), 1, (KWO_MEMINT)out.size(), s, action, errstate);
  if (n != (KWO_MEMINT)out.size()) {
    // Messages are suppressed here so that closing does not add a second error to the failed
    // write.
    KWO_SFileClose(s, 1, nullptr, MSG_SUPPRESS, nullptr);
    return 0;
  }
  // The result of closing counts too, because buffered data may reach the disk only at this point.
  return KWO_SFileClose(s, 0, nullptr, action, errstate) ? 1 : 0;
}

// Works from the top down: the root with its Readme.txt, then the author directory with its own.
// The first failing step returns 0, and the latches are set only after complete success.
int KWO_AppUserDirEnsureAuthor(const char *author, const char *author_desc, const char *const *lines,
                               KWO_VARIABLE *text, int readme_version, int action, KWO_MSG_ERRSTATE *errstate) {
  std::string root = KWO_AppUserDirRootPath();
  if (!g_root_done) {
    if (!ensure_dir(root, action, errstate)) return 0;
    if (!write_readme(0, false, root, "KWO Application User Directory", kRootText, nullptr, nullptr, 2, action,
                      errstate))
      return 0;
    g_root_done = true;
  }
  bool dflt = is_default_author(author);
  if (dflt && g_default_author_done) return 1;
  std::string name = sanitise(dflt ? default_author().c_str() : author);
  // The default author's Readme.txt has a fixed version, whatever number the caller passes. It has
  // to be raised when kAuthorText changes.
  if (dflt) readme_version = 2;
  std::string dir = root + "/" + name;
  // Checked before the directory is created, so an overlong name leaves nothing behind.
  if (name_too_long(dir, "author directory", action, errstate)) return 0;
  if (!ensure_dir(dir, action, errstate)) return 0;
  std::string purpose = std::string("Author directory for ") + (author_desc && *author_desc ? author_desc : "Orvane, Inc.");
  const char *const *body = lines;
  // Only a null pointer selects the standard body. A list holding just nullptr is a valid empty
  // body and stays empty.
  if (!lines && !text) body = kAuthorText;
  if (!write_readme(0, false, dir, purpose.c_str(), body, text, nullptr, readme_version, action, errstate)) return 0;
  if (dflt) g_default_author_done = true;
  return 1;
}

// Builds root, author and application, then the restriction number and one qualifier per
// restriction. "Viewer 2" kept apart by system and architecture gives "viewer_2-20-linux-x86_64";
// with the architecture queried it ends in "-*". The buffer at out must hold KWO_PATH_BUFSIZE
// characters and is left untouched on failure.
int KWO_AppUserDirBuildPath(int restrictions, int queries, char *out, const char *author, const char *app_dir,
                            const char *app_version, int action, KWO_MSG_ERRSTATE *errstate) {
  // The version bit follows the text alone, whatever the caller put in the mask, so a number with
  // this bit is not produced without a version to go with it.
  if (app_version && *app_version)
    restrictions |= KWO_APPDIR_APPVERSION;
  else
    restrictions &= ~KWO_APPDIR_APPVERSION;
  // When both are asked for, the system wins and the family is dropped from the number as well as
  // from the qualifiers. Callers repeat this step for the Readme.txt, since only the local copy of
  // the mask changes here.
  if (restrictions & KWO_APPDIR_OS) restrictions &= ~KWO_APPDIR_FAMILY;
  std::string name = sanitise(is_default_author(author) ? default_author().c_str() : author);
  std::string path = std::string(KWO_AppUserDirRootPath()) + "/" + name + "/" + sanitise(app_dir);
  if (name_too_long(path, "application user directory", action, errstate)) return 0;
  char buf[KWO_PATH_BUFSIZE];
  std::memcpy(buf, path.c_str(), path.size() + 1);
  char *cursor = buf + path.size();
  // Cannot be negative, because longer paths were refused above. The terminator is not part of
  // this count.
  int room = KWO_PATH_MAX - (int)path.size();
  bool ok = true;
  if (restrictions) {
    char num[16];
    // The number keeps combinations apart whose qualifiers might look alike. It is the same for a
    // queried path, so a pattern matches only directories made with the same set of restrictions.
    std::snprintf(num, sizeof num, "%d", restrictions);
    ok = KWO_AppUserDirAppendQualifier(&cursor, num, 1, &room) != 0;
    // The order of the parts belongs to the names already on disk. Changing it would make existing
    // directories unreachable for both functions.
    static const int order[] = {KWO_APPDIR_APPVERSION, KWO_APPDIR_KWO_RELEASE,   KWO_APPDIR_OS,
                                KWO_APPDIR_FAMILY,     KWO_APPDIR_ARCH,          KWO_APPDIR_MEMORY_BITS,
                                KWO_APPDIR_FILE_OFFSET_BITS};
    for (int bit : order) {
      if (!ok) break;
      if (!(restrictions & bit)) continue;
      std::string q = qualifier(bit, (queries & bit) != 0, app_version);
      ok = KWO_AppUserDirAppendQualifier(&cursor, q.c_str(), 1, &room) != 0;
    }
  }
  // Appending stops at the first part that does not fit, and the error is reported once for the
  // whole path.
  if (!ok) {
    too_long_message("application user directory", action, errstate);
    return 0;
  }
  // Copied only when complete, so a caller does not get a shortened path.
  std::memcpy(out, buf, std::strlen(buf) + 1);
  return 1;
}

// With path_ready nonzero, path already holds the directory name; otherwise it is an output buffer
// of KWO_PATH_BUFSIZE characters. The author level is handled first in both cases.
int KWO_AppUserDirEnsure(int restrictions, int path_ready, char *path, const char *author, const char *author_desc,
                         const char *const *author_lines, int author_readme_version, const char *app_dir,
                         const char *app_version, const char *purpose, const char *const *app_lines,
                         int app_readme_version, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!KWO_AppUserDirEnsureAuthor(author, author_desc, author_lines, nullptr, author_readme_version, action, errstate))
    return 0;
  // The mask is brought into the form used in the path, so that the sharing criteria in Readme.txt
  // agree with the directory name. The version bit follows below for the same reason.
  if (restrictions & KWO_APPDIR_OS) restrictions &= ~KWO_APPDIR_FAMILY;
  if (!path_ready && !KWO_AppUserDirBuildPath(restrictions, 0, path, author, app_dir, app_version, action, errstate))
    return 0;
  if (!ensure_dir(path, action, errstate)) return 0;
  if (app_version && *app_version) restrictions |= KWO_APPDIR_APPVERSION;
  return write_readme(restrictions, true, path, purpose, app_lines, nullptr, app_version, app_readme_version, action,
                      errstate);
}

// The plain arguments are author, author description, application, application description, Readme
// text and Readme version. The result is the path of the directory, created if necessary.
KWO_VARIABLE *KWO_AppUserDir(int argc, KWO_VARIABLE *argv[], char *argk) {
  AppKw kw{};
  KWO_VARIABLE *plain[6] = {};
  KWO_KWProcessByOffset(argc, argv, argk, app_table, plain, M_DIR, &kw);
  KwFree release{&kw.free_required};
  // Only the author may be empty, which selects the default author. The arguments are checked
  // before the first directory is made.
  std::string author = string_first(plain[0], false);
  std::string author_desc = string_first(plain[1], true);
  std::string app = string_first(plain[2], true);
  std::string app_desc = string_first(plain[3], true);
  check_text_var(plain[4]);
  KWO_VarEnsureSimple(plain[5]);
  int app_version_no = (int)KWO_LongScalar(plain[5]);
  // Versions start at 1. Smaller values are raised, so a Readme.txt without a readable number is
  // replaced.
  if (app_version_no < 1) app_version_no = 1;
  int author_version_no = kw.author_version < 1 ? 1 : (int)kw.author_version;
  KWO_VARIABLE *author_text = kw.author_text_there ? kw.author_text : nullptr;
  if (author_text) check_text_var(author_text);
  std::string appversion = str_text(kw.appversion);
  int restrictions = kw.restrictions;
  // For a named author without a text this gives a Readme.txt with only a header. Passing a null
  // pointer instead would bring in the standard author text.
  static const char *const kNoLines[] = {nullptr};
  // For the default author the given description, text and version are not used; the fixed ones
  // apply.
  if (is_default_author(author.c_str())) {
    KWO_AppUserDirEnsureAuthor(nullptr, nullptr, nullptr, nullptr, 2, MSG_LONGJMP, nullptr);
  } else {
    KWO_AppUserDirEnsureAuthor(author.c_str(), author_desc.c_str(), author_text ? nullptr : kNoLines, author_text,
                               author_version_no, MSG_LONGJMP, nullptr);
  }
  char path[KWO_PATH_BUFSIZE];
  // The result is not tested here or in the calls around it. They rely on MSG_LONGJMP leaving the
  // function on an error; path would be unset if control came back.
  KWO_AppUserDirBuildPath(restrictions, 0, path, author.c_str(), app.c_str(), appversion.c_str(), MSG_LONGJMP, nullptr);
  ensure_dir(path, MSG_LONGJMP, nullptr);
  if (!appversion.empty()) restrictions |= KWO_APPDIR_APPVERSION;
  if (restrictions & KWO_APPDIR_OS) restrictions &= ~KWO_APPDIR_FAMILY;
  write_readme(restrictions, true, path, app_desc.c_str(), nullptr, plain[4], appversion.c_str(), app_version_no,
               MSG_LONGJMP, nullptr);
  return KWO_StrToSTRING(path);
}

// Lists the directories that match the restrictions, with the queried ones left open. Without
// COUNT it also creates the directory described by the restrictions; with COUNT it only looks.
KWO_VARIABLE *KWO_AppUserDirQuery(int argc, KWO_VARIABLE *argv[], char *argk) {
  AppKw kw{};
  KWO_VARIABLE *plain[2] = {};
  KWO_KWProcessByOffset(argc, argv, argk, app_table, plain, M_QUERY, &kw);
  KwFree release{&kw.free_required};
  std::string author = string_first(plain[0], false);
  std::string app = string_first(plain[1], true);
  std::string appversion = str_text(kw.appversion);
  bool want_count = kw.count_there && kw.count;
  char current[KWO_PATH_BUFSIZE];
  // Built without the queries, this is the exact directory for the given restrictions. It is the
  // one created below and the one EXCLUDE_CURRENT leaves out.
  KWO_AppUserDirBuildPath(kw.restrictions, 0, current, author.c_str(), app.c_str(), appversion.c_str(), MSG_LONGJMP,
                          nullptr);
  if (!want_count) {
    // The caller's own application directory is made sure to exist.
    KWO_AppUserDirEnsureAuthor(author.c_str(), nullptr, nullptr, nullptr, 1, MSG_LONGJMP, nullptr);
    ensure_dir(current, MSG_LONGJMP, nullptr);
    int r = kw.restrictions;
    if (!appversion.empty()) r |= KWO_APPDIR_APPVERSION;
    if (r & KWO_APPDIR_OS) r &= ~KWO_APPDIR_FAMILY;
    // Version 0 keeps an existing Readme.txt whose version is 0 or higher, so a query does not
    // overwrite what APP_USER_DIR wrote. A missing file gets a header with an empty purpose.
    write_readme(r, true, current, nullptr, nullptr, nullptr, appversion.c_str(), 0, MSG_LONGJMP, nullptr);
  }
  char pattern[KWO_PATH_BUFSIZE];
  // Same restrictions as above, with wildcards for those that are also queried. Without queries
  // the pattern is the exact path and matches at most that one directory.
  KWO_AppUserDirBuildPath(kw.restrictions, kw.queries, pattern, author.c_str(), app.c_str(), appversion.c_str(),
                          MSG_LONGJMP, nullptr);
  KWO_MEMINT n = 0;
  KWO_VARIABLE *found = KWO_FilePathGlob(pattern, &n);
  TempHold hold(found);
  std::vector<std::string> dirs;
  if (n > 0) {
    StrElts e = string_arg(found);
    for (KWO_MEMINT i = 0; i < e.n; i++) {
      std::string d = str_text(e.s[i]);
      // Compared as files and not as text, with messages suppressed. A directory left out here is
      // missing from COUNT too.
      if (kw.exclude && KWO_FileOpSame(d.c_str(), current, 1, MSG_SUPPRESS)) continue;
      dirs.push_back(d);
    }
  }
  if (want_count) {
    KWO_ALLTYPES c{};
    c.l = (KWO_LONG)dirs.size();
    KWO_StoreScalar(kw.count, TYP_LONG, &c);
  }
  // No match gives a single empty string. One or more matches give a vector, even for one element,
  // so COUNT is what tells the cases apart clearly.
  if (dirs.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)dirs.size(), 1, &res));
  res->flags |= VAR_DYNAMIC;
  for (size_t i = 0; i < dirs.size(); i++) KWO_StrStore(&out[i], dirs[i].c_str());
  return res;
}

}  // extern "C"

namespace {
// The argument counts must agree with the sizes of the plain arrays in the two functions, 6 and 2,
// which are indexed without a further check.
KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_AppUserDir, "APP_USER_DIR", 6, 6, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN,
     nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_AppUserDirQuery, "APP_USER_DIR_QUERY", 2, 2,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};
}  // namespace

namespace kwo_filertn {
void register_appuserdir_routines() {
  // The count is computed from the table, so a new row is registered without a change here.
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
}
}  // namespace kwo_filertn
