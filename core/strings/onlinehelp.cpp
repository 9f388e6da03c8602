// ONLINE_HELP: finds a help book on !HELP_PATH (or by full path) and hands it
// to a viewer; for HTML books with a topic a small redirect page carries the
// topic anchor to the browser. On Linux every kind of book is opened with
// `xdg-open`, run without a shell with the path as its only argument.
// Also the queries a development environment embedding the core may make.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kwo/debug.h"
#include "strings/help_int.h"
#include "kwo/exec.h"
#include "kwo/files.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"

extern char **environ;

namespace kwo_help {

// The path of xdg-open found on PATH, or "".
std::string find_viewer() {
  const char *path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/xdg-open";
    if (access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return "";
}

}  // namespace kwo_help

using kwo_help::find_viewer;

namespace {

constexpr size_t kCacheText = 1000;

struct BookExt {
  const char *ext;
  int kind;  // 1 PDF, 2 HTML, 3 WinHelp, 4 compiled HTML Help
};
const BookExt kBookExts[] = {{"chm", 4}, {"hlp", 3}, {"pdf", 1}, {"html", 2}, {"htm", 2}};
constexpr int kNumExts = 5;

struct HelpCache {
  bool valid = false;
  std::string book;
  int full_path = 0;
  std::string path;
  int kind = 0;
} g_cache;

// Kind of a book by its extension (case-insensitive, shorter than the name).
int kind_of(const std::string &name) {
  for (const BookExt &e : kBookExts) {
    size_t el = std::strlen(e.ext) + 1;
    if (el >= name.size()) continue;
    std::string tail = name.substr(name.size() - el);
    std::string want = std::string(".") + e.ext;
    bool same = true;
    for (size_t i = 0; i < el; ++i)
      if (std::tolower((unsigned char)tail[i]) != want[i]) same = false;
    if (same) return e.kind;
  }
  return 0;
}

// Records a missing book in the error state without printing it.
void not_found(const std::string &book) { KWO_Message(KWO_M_OLH_NOSUCHFILE, MSG_RET | KWO_MSG_ATTR_NOPRINT, book.c_str()); }


// Runs the viewer on one file, without a shell, and waits for it (xdg-open
// hands the file over and returns).
void open_file(const std::string &file) {
  std::string viewer = find_viewer();
  if (viewer.empty()) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "No help viewer: xdg-open not found.");
  char *args[] = {const_cast<char *>(viewer.c_str()), const_cast<char *>(file.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, viewer.c_str(), nullptr, nullptr, args, environ) != 0)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The help viewer could not be started.");
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Escapes text for an HTML attribute value.
std::string html_escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The application user directory "online_help", made sure to exist with its README.
std::string ensure_help_dir() {
  static const char *const readme[] = {"This directory belongs to ONLINE_HELP. The files in it may be removed;",
                                       "they are re-created when needed.", nullptr};
  char path[KWO_PATH_BUFSIZE] = "";
  KWO_AppUserDirEnsure(0, 0, path, "kwo", nullptr, nullptr, 0, "online_help", nullptr, "KWO ONLINE_HELP Data", readme,
                       1, MSG_LONGJMP, nullptr);
  return path;
}

struct FileCloser {
  FILE *f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// ONLINE_HELP keywords.
struct OlhKw {
  int free_required;
  int book_there;
  KWO_STRING book;
  KWO_LONG context;
  KWO_VARIABLE *executable;
  KWO_LONG full_path;
  KWO_LONG html_help;
  KWO_LONG quit;
  KWO_LONG suppress;
  int title_there;
  KWO_STRING title;
  KWO_LONG topics;
};
#define OSPEC(f) ((int *)offsetof(OlhKw, f))
#define OVAL(f) ((char *)offsetof(OlhKw, f))
KWO_KWDEF kOlhKw[] = {
    {"BOOK", TYP_STRING, 1, KWO_KWF_ZERO, OSPEC(book_there), OVAL(book)},
    {"CONTEXT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(context)},
    {"EXECUTABLE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, OVAL(executable)},
    {"FULL_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(full_path)},
    {"HTML_HELP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(html_help)},
    {"QUIT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(quit)},
    {"SUPPRESS_PLUGIN_ERRORS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(suppress)},
    {"TITLE", TYP_STRING, 1, KWO_KWF_ZERO, OSPEC(title_there), OVAL(title)},
    {"TOPICS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OVAL(topics)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OSPEC
#undef OVAL

using KwFree = KWO_KWFreeGuard;

// Finds the book; answers its kind (0: not found or unknown) and its path.
int resolve_book(const std::string &book, int full_path, std::string &path) {
  if (g_cache.valid && g_cache.book == book && g_cache.full_path == full_path) {
    path = g_cache.path;
    return g_cache.kind;
  }
  int kind = 0;
  if (full_path) {
    struct stat st;
    if (book.size() > KWO_PATH_MAX || stat(book.c_str(), &st) != 0) {
      not_found(book);
      return 0;
    }
    path = book;
    kind = kind_of(book);
  } else {
    kind = kind_of(book);
    const char *exts[kNumExts];
    for (int i = 0; i < kNumExts; ++i) exts[i] = kBookExts[i].ext;
    KWO_STRING *hp = KWO_SysvHelpPathAddr();
    std::string list = hp && hp->slen ? std::string(hp->s, (size_t)hp->slen) : std::string();
    char out[KWO_PATH_BUFSIZE];
    int found = -1;
    if (!KWO_FilePathSearchList(0, out, book.c_str(), kind ? nullptr : exts, kind ? 0 : kNumExts, &found, 0,
                                list.c_str())) {
      not_found(book);
      return 0;
    }
    if (!kind && found >= 0) kind = kBookExts[found].kind;
    path = out;
  }
  if (book.size() <= kCacheText && path.size() <= kCacheText) {
    g_cache.valid = true;
    g_cache.book = book;
    g_cache.full_path = full_path;
    g_cache.path = path;
    g_cache.kind = kind;
  }
  return kind;
}

// The viewer service: HTML books with a topic go through the redirect page;
// every other book is handed over as it is. Kind 0 shows nothing unless the
// HTML Help viewer is forced.
void show_book(const std::string &path, int kind, const std::string &topic, int html_help) {
  if (kind == 0 && !html_help) return;
  if (kind == 2 && !topic.empty()) {
    char out[KWO_PATH_BUFSIZE];
    KWO_OnlineHelpWriteRedirect(path.c_str(), topic.c_str(), out);
    open_file(out);
    return;
  }
  open_file(path);
}

void online_help(int argc, KWO_VARIABLE *argv[], char *argk) {
  OlhKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, kOlhKw, plain, 1, &kw);
  KwFree f{&kw.free_required};
  std::string topic;
  if (n > 0) {
    KWO_VARIABLE *t = plain[0];
    if (t->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(t, MSG_LONGJMP);
    if (t->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(t, MSG_LONGJMP);
    if (kw.context) {
      topic = std::to_string(KWO_LongScalar(t));
    } else {
      if (t->type != TYP_STRING) KWO_MessageVE_REQSTR(t, MSG_LONGJMP);
      if (t->value.str.slen) topic.assign(t->value.str.s, (size_t)t->value.str.slen);
    }
  }
  std::string book = "help_CSH.htm";
  int full_path = 0;
  if (kw.book_there) {
    book = kw.book.slen ? std::string(kw.book.s, (size_t)kw.book.slen) : std::string();
    full_path = kw.full_path != 0;
  }
  std::string path;
  int kind = resolve_book(book, full_path, path);
  if (path.empty()) return;
  show_book(path, kind, topic, kw.html_help != 0);
}

#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 olh_procedures[] = {
    FUN(online_help, "ONLINE_HELP", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef FUN

}  // namespace

char *KWO_OnlineHelpWriteRedirect(const char *book, const char *topic, char *out) {
  std::string dir = ensure_help_dir();
  std::string page = dir + "/olh_anchor_redir.html";
  std::string url = "file:///" + std::string(book ? book : "");
  if (topic && *topic) {
    std::string t;
    for (const char *p = topic; *p; ++p) t += (char)std::toupper((unsigned char)*p);
    std::string anchor;
    if (t[0] == '!')
      anchor = "bang_" + t.substr(1);
    else if (t[0] == '.')
      anchor = "dot_" + t.substr(1);
    else if (t[0] == '@')
      anchor = "atsign" + t.substr(1);
    else
      anchor = t;
    url += "#" + anchor;
  }
  for (char &c : url)
    if (c == '\\') c = '/';
  FILE *f = std::fopen(page.c_str(), "w");
  if (!f) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Cannot write file: " + page).c_str());
  FileCloser fc{f};
  std::string text =
      "<!--\n"
      "  Generated by ONLINE_HELP: a redirect page that keeps the topic anchor of\n"
      "  the help book, which would be lost if the book were opened directly.\n"
      "  It may be deleted; ONLINE_HELP re-creates it whenever it is needed.\n"
      "-->\n"
      "<html>\n<!-- saved from url=(0014)about:internet -->\n<head>\n"
      "<meta http-equiv=\"Refresh\" content=\"0; URL='" +
      html_escape(url) + "'\">\n</head>\n</html>\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  fc.f = nullptr;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Cannot write file: " + page).c_str());
  std::snprintf(out, KWO_PATH_BUFSIZE, "%s", page.c_str());
  return out;
}

extern "C" void kwo_register_onlinehelp_routines(void) { KWO_SysRtnAdd(olh_procedures, 0, 1); }
