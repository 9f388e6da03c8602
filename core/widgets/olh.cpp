// Online help: the topic files (".help") on !HELP_PATH, their subtopic index
// and texts, and WIDGET_OLH, which shows them in the help window.
//
// A topic file: optional "%VERSION:" and "%TITLE:" lines, the subtopic count,
// in version 2 and later the total bytes of the names, one index line per
// subtopic, then the texts. Each subtopic's offset counts from the end of the
// index; its text starts one line below that position and ends before the
// next line that begins with ";-". Everything read from the file is checked
// against the file before it is used.
#include "widgets/olh.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/files.h"
#include "kwo/fileops.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/units.h"
#include "kwo/values.h"
#include "wintoolkit/help_window.h"
#include "widgets/widget_int.h"

namespace {

constexpr int kMaxDirs = 128;
constexpr size_t kHeaderLine = 1024;  // header and index lines, with the terminator
constexpr KWO_MEMINT kPiece = 2048;   // text handed to the pane at a time
constexpr size_t kTopicNameMax = 32;
constexpr size_t kWordMax = 128;
constexpr size_t kV1NameBytes = 16;  // 15 characters and the terminator

// By default the help window is reached through the toolkit table, as every
// native operation of the layer is; tests put their own slots in.
void tk_lock() { kwo_widgets::lock(); }
void tk_unlock() { kwo_widgets::unlock(); }
void tk_wait(int block) {
  if (auto wait = kwo_widgets::toolkit().wait_event) wait(block);
}
void tk_show_topics(const char *const *names, int count, int current) {
  kwo_widgets::toolkit().olh_show_topics(names, count, current);
}
void tk_set_title(const char *topic, KWO_VARIABLE *subtopics) { kwo_widgets::toolkit().olh_set_title(topic, subtopics); }
void tk_append_text(int clear, int last, const char *text, KWO_MEMINT length) {
  kwo_widgets::toolkit().olh_append_text(clear, last, text, length);
}
void tk_close() { kwo_widgets::toolkit().olh_close(); }

const KWO_OLH_SLOTS kDefaultSlots = {tk_lock, tk_unlock, tk_wait, tk_show_topics, tk_set_title, tk_append_text, tk_close};
KWO_OLH_SLOTS g_slots = kDefaultSlots;

// The toolkit lock for the extent of a scope, also when an error unwinds it.
struct LockGuard {
  LockGuard() { g_slots.lock(); }
  ~LockGuard() { g_slots.unlock(); }
  LockGuard(const LockGuard &) = delete;
  LockGuard &operator=(const LockGuard &) = delete;
};

// Topics found on the help path; built once, kept until the program ends.
struct TopicList {
  std::vector<std::string> files;
  std::vector<std::string> names;
  int current = -1;
} g_topics;

// The topic whose file is open.
struct OpenTopic {
  int unit = KWO_LUN_NONE;
  bool open = false;
  std::string unit_name;       // the unit's file name, to know it again
  KWO_VARIABLE list{};         // STRING array of the subtopic names
  int n = 0;                   // subtopic count
  char *buf = nullptr;         // n 32-bit offsets, then the names
  size_t cap = 0;
  KWO_FILEINT text_base = 0;   // file position after the index
  KWO_FILEINT size = 0;        // size of the file when it was opened
  int cur_sub = -1;
  KWO_LONG cur_off = -1;
} g_open;

std::string text_of(const KWO_STRING &s) { return s.slen > 0 ? std::string(s.s, (size_t)s.slen) : std::string(); }

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string upper(std::string s) {
  for (char &c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// A message about a damaged topic file; the help goes on without the damaged part.
void damaged(const std::string &file, const std::string &what) {
  std::string text = "Online help file " + file + " is damaged: " + what + ".";
  KWO_Message(KWO_M_GENERIC, MSG_RET, text.c_str());
}

// Buffered reading of the open topic file that knows its position. Line ends
// are LF, CR LF or a lone CR.
struct Reader {
  KWO_SFILE *s;
  KWO_FILEINT pos = 0;  // file position of buf[at]
  char buf[4096];
  int at = 0, len = 0;
  bool failed = false;
  KWO_MSG_ERRSTATE err{};

  explicit Reader(KWO_SFILE *stream, KWO_FILEINT start) : s(stream), pos(start) {}

  bool seek(KWO_FILEINT p) {
    at = len = 0;
    if (KWO_SFileSeek(s, p, SEEK_SET, MSG_SUPPRESS, &err) != p) return !(failed = true);
    pos = p;
    return true;
  }
  int peek() {
    if (at == len) {
      if (failed) return -1;
      at = 0;
      len = (int)KWO_SFileRead(buf, 1, sizeof buf, s, MSG_SUPPRESS, &err);
      if (len <= 0) {
        len = 0;
        if (err.global_code != 0 && err.code != KWO_M_FILE_EOF) failed = true;
        return -1;
      }
    }
    return (unsigned char)buf[at];
  }
  int get() {
    int c = peek();
    if (c >= 0) {
      at++;
      pos++;
    }
    return c;
  }
  // One line without its end; at most keep - 1 bytes are kept, the rest of
  // a longer line is passed over. False at the end of the file before any byte.
  bool line(std::string &out, size_t keep) {
    out.clear();
    int c = get();
    if (c < 0) return false;
    for (; c >= 0; c = get()) {
      if (c == '\n') break;
      if (c == '\r') {
        if (peek() == '\n') get();
        break;
      }
      if (out.size() + 1 < keep) out += (char)c;
    }
    return true;
  }
};

// A whole decimal integer at the start of text (blanks before it allowed);
// end receives the first character after it.
bool parse_integer(const char *text, long long &value, const char **end) {
  char *e = nullptr;
  errno = 0;
  value = std::strtoll(text, &e, 10);
  if (e == text || errno == ERANGE) return false;
  if (end) *end = e;
  return true;
}

bool parse_count_line(const std::string &line, long long &value) {
  const char *e = nullptr;
  if (!parse_integer(line.c_str(), value, &e)) return false;
  while (*e == ' ' || *e == '\t') e++;
  return *e == '\0';
}

int32_t *offsets() { return reinterpret_cast<int32_t *>(g_open.buf); }

void free_index() {
  if (g_open.list.type != TYP_UNDEFINED) KWO_Delvar(&g_open.list);
  g_open.list = KWO_VARIABLE{};
  if (g_open.buf) KWO_MemFree(g_open.buf);
  g_open.buf = nullptr;
  g_open.cap = 0;
  g_open.n = 0;
}

KWO_SFILE *open_stream();

void close_file() {
  if (open_stream()) {
    KWO_FileSetClose(g_open.unit, 1);
    KWO_FileCloseUnit(g_open.unit, 1, nullptr, MSG_SUPPRESS, nullptr);
  }
  g_open.open = false;
}

// The topic name of a help file: its base name, at most 32 characters,
// upper-cased, underscores made blanks.
std::string topic_name(const std::string &path) {
  size_t slash = path.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  size_t end = (dot == std::string::npos || dot < start) ? path.size() : dot;
  std::string name = upper(path.substr(start, end - start));
  if (name.size() > kTopicNameMax) name.resize(kTopicNameMax);
  for (char &c : name)
    if (c == '_') c = ' ';
  return name;
}

int find_routines() {
  int found = -1;
  for (size_t i = 0; i < g_topics.names.size(); i++)
    if (g_topics.names[i] == "ROUTINES") found = (int)i;
  return found < 0 ? 0 : found;
}

// Lists the topic files of the help path; false (with the message) when there is none.
bool build_topic_list() {
  KWO_MEMINT nd = 0;
  KWO_STRING *list = KWO_FillPathExpand(KWO_PATH_KIND_HELP, KWO_SysvHelpPathAddr(), &nd, nullptr, MSG_RET);
  std::vector<std::string> dirs;
  for (KWO_MEMINT i = 0; list && i < nd && (int)dirs.size() < kMaxDirs; i++)
    if (list[i].slen > 0) dirs.push_back(text_of(list[i]));
  std::vector<std::string> files;
  for (const std::string &dir : dirs) {
    char pattern[KWO_PATH_BUFSIZE];
    KWO_FilePathFromRoot(0, pattern, dir.c_str(), "*", "help", 0, nullptr);
    KWO_MEMINT count = 0;
    KWO_VARIABLE *found = KWO_FilePathGlob(pattern, &count);
    if (!found) continue;
    if (count > 0 && (found->flags & VAR_ARRAY)) {
      const auto *s = reinterpret_cast<const KWO_STRING *>(found->value.arr->data);
      for (KWO_MEMINT i = 0; i < count; i++) files.push_back(text_of(s[i]));
    } else if (count > 0) {
      files.push_back(text_of(found->value.str));
    }
    KWO_Deltmp(found);
  }
  if (files.empty()) {
    KWO_Message(KWO_M_WIDGET_NOOLHFILES, MSG_RET);
    return false;
  }
  std::vector<std::string> names;
  for (const std::string &f : files) names.push_back(topic_name(f));
  if (dirs.size() >= 2) {
    // Selection sort by name, byte order, the file names moving along.
    for (size_t i = 0; i + 1 < names.size(); i++) {
      size_t min = i;
      for (size_t j = i + 1; j < names.size(); j++)
        if (names[j].compare(names[min]) < 0) min = j;
      if (min != i) {
        std::swap(names[i], names[min]);
        std::swap(files[i], files[min]);
      }
    }
  }
  g_topics.files = std::move(files);
  g_topics.names = std::move(names);
  g_topics.current = find_routines();
  return true;
}

void show_topics(int index) {
  std::vector<const char *> names;
  for (const std::string &n : g_topics.names) names.push_back(n.c_str());
  g_slots.show_topics(names.data(), (int)names.size(), index);
}

// Reads the header and the index of the open file into the subtopic list.
void read_index(Reader &r, const std::string &file) {
  std::string line;
  long long version = 1, n = 0, total = 0;
  bool ok = r.line(line, kHeaderLine);
  while (ok && (starts_with(line, "%VERSION:") || starts_with(line, "%TITLE:"))) {
    if (starts_with(line, "%VERSION:") && !parse_integer(line.c_str() + 9, version, nullptr)) version = 1;
    ok = r.line(line, kHeaderLine);
  }
  if (!ok || !parse_count_line(line, n)) n = 0;
  if (n && version >= 2 && (!r.line(line, kHeaderLine) || !parse_count_line(line, total))) n = 0;
  // Every index line takes at least one byte of the file, every name byte one more.
  KWO_FILEINT rest = g_open.size - r.pos;
  if (n < 0 || n > rest + 1) {
    damaged(file, "subtopic count " + std::to_string(n) + " does not fit the file");
    n = 0;
  } else if (version >= 2 && (total < 0 || total > rest)) {
    damaged(file, "name length " + std::to_string(total) + " does not fit the file");
    n = 0;
  }
  g_open.text_base = r.pos;
  if (n == 0) return;
  size_t need = version >= 2 ? (size_t)total + 5 * (size_t)n : 20 * (size_t)n;
  if (need > g_open.cap) {
    void *grown = KWO_MemAlloc((KWO_UMEMINT)need, "online help subtopic memory", MSG_RET);
    if (!grown) return;
    if (g_open.buf) KWO_MemFree(g_open.buf);
    g_open.buf = static_cast<char *>(grown);
    g_open.cap = need;
  }
  std::memset(g_open.buf, 0, need);
  char *names = g_open.buf + 4 * (size_t)n;
  const size_t name_room = need - 4 * (size_t)n;
  size_t used = 0;
  std::vector<const char *> name_at((size_t)n);
  for (long long i = 0; i < n; i++) {
    char *dst = version >= 2 ? names + used : names + kV1NameBytes * (size_t)i;
    name_at[(size_t)i] = dst;
    if (!r.line(line, kHeaderLine)) {
      used++;  // an empty name
      continue;
    }
    long long off = 0;
    std::string name;
    if (version >= 2) {
      const char *e = nullptr;
      if (parse_integer(line.c_str(), off, &e) && *e == ':') name = e + 1;
      else off = 0;
      // The names share total + n bytes: each keeps a byte for every name after it.
      size_t room = name_room - used - (size_t)(n - 1 - i) - 1;
      if (name.size() > room) name.resize(room);
    } else {
      name = line.substr(0, kV1NameBytes - 1);
      if (line.size() > kV1NameBytes - 1 && !parse_integer(line.c_str() + kV1NameBytes - 1, off, nullptr)) off = 0;
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    }
    // An offset that no 32-bit field can hold is kept as -1: it lies outside any file.
    offsets()[i] = (off < 0 || off > INT32_MAX) ? -1 : (int32_t)off;
    std::memcpy(dst, name.data(), name.size());
    dst[name.size()] = '\0';
    used += name.size() + 1;
  }
  KWO_VARIABLE *tmp = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)n, 1, &tmp));
  for (long long i = 0; i < n; i++) KWO_StrStore(&s[i], name_at[(size_t)i]);
  KWO_VarCopy(tmp, &g_open.list);
  KWO_Deltmp(tmp);
  g_open.n = (int)n;
  g_open.text_base = r.pos;
}

// Text of the open file from start to end with every line end made "\n";
// false when it cannot be read.
bool read_text(Reader &r, KWO_FILEINT start, KWO_FILEINT end, std::string &out) {
  out.clear();
  if (!r.seek(start)) return false;
  while (r.pos < end) {
    int c = r.get();
    if (c < 0) return false;
    if (c == '\r') {
      if (r.pos < end && r.peek() == '\n') r.get();
      c = '\n';
    }
    out += (char)c;
  }
  return !r.failed;
}

// The stream of the open help file; null when none is open or its unit now
// holds something else.
KWO_SFILE *open_stream() {
  KWO_FILE_UNIT *u = g_open.open ? KWO_FileUnit(g_open.unit) : nullptr;
  if (!u || !(u->flags & KWO_UF_NOCLOSE) || !u->name || g_open.unit_name != u->name) return nullptr;
  return u->stream;
}

// Name of subtopic s as stored in the subtopic list.
std::string subtopic_name(int s) {
  if (s < 0 || s >= g_open.n || !(g_open.list.flags & VAR_ARRAY)) return "";
  return text_of(reinterpret_cast<const KWO_STRING *>(g_open.list.value.arr->data)[s]);
}

void widget_olh(int argc, KWO_VARIABLE *argv[], char *) {
  if (g_topics.names.empty()) {
    if (!build_topic_list()) return;
    g_open.cur_sub = -1;
    g_open.cur_off = -1;
  }
  std::string word1, word2;
  int chosen = -1;
  if (argc > 0) {
    KWO_VARIABLE *t = argv[0];
    KWO_VarEnsureSimple(t);
    if (t->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(t, MSG_LONGJMP);
    if (t->type != TYP_STRING) KWO_MessageVE_REQSTR(t, MSG_LONGJMP);
    std::string text = text_of(t->value.str);
    size_t p = 0;
    auto next_word = [&](std::string &w) {
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) p++;
      size_t b = p;
      while (p < text.size() && text[p] != ' ' && text[p] != '\t') p++;
      w = upper(text.substr(b, std::min(p - b, kWordMax)));
    };
    next_word(word1);
    next_word(word2);
    for (size_t i = 0; i < g_topics.names.size() && chosen < 0; i++)
      if (starts_with(g_topics.names[i], word1.c_str())) chosen = (int)i;
  }
  LockGuard lock;
  if (chosen >= 0) {
    g_open.cur_sub = -1;
    g_open.cur_off = -1;
    show_topics(chosen);
    KWO_WidgetOlhOpenTopic(chosen);
    if (!word2.empty() && g_open.open) {
      for (int i = 0; i < g_open.n; i++)
        if (starts_with(subtopic_name(i), word2.c_str())) {
          KWO_WidgetOlhShowTopic(i);
          break;
        }
    }
  } else {
    int prev = g_open.cur_sub;
    show_topics(g_topics.current);
    KWO_WidgetOlhOpenTopic(g_topics.current);
    if (prev >= 0) KWO_WidgetOlhShowTopic(prev);
  }
  g_slots.wait_event(0);
}

#define PRO(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 olh_procedures[] = {
    {PRO(widget_olh), "WIDGET_OLH", 0, 1, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};
#undef PRO

}  // namespace

void KWO_WidgetOlhSetSlots(const KWO_OLH_SLOTS *slots) { g_slots = slots ? *slots : kDefaultSlots; }

void KWO_WidgetOlhOpenTopic(int t) {
  if (t < 0 || t >= (int)g_topics.files.size()) return;
  LockGuard lock;
  const bool live = open_stream() != nullptr;
  if (live && t == g_topics.current) return;
  // The open file's unit serves the new file; else a free unit.
  int unit = g_open.unit;
  if (live) {
    close_file();
  } else {
    g_open.open = false;
    unit = KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_RET, nullptr);
  }
  const std::string &file = g_topics.files[(size_t)t];
  if (unit == KWO_LUN_NONE ||
      KWO_FileOpenUnitBasic(unit, file.c_str(), KWO_FA_READ, 0, MSG_RET, nullptr) == KWO_LUN_NONE) {
    g_open.unit = KWO_LUN_NONE;
    g_slots.close();
    free_index();
    g_open.cur_sub = -1;
    g_open.cur_off = -1;
    return;
  }
  g_open.unit = unit;
  g_open.open = true;
  g_open.unit_name = KWO_FileUnitName(unit) ? KWO_FileUnitName(unit) : "";
  KWO_FileSetClose(unit, 0);
  g_open.size = KWO_FileSize(unit);
  // The list of the previous topic goes; the buffer stays for reuse.
  if (g_open.list.type != TYP_UNDEFINED) KWO_Delvar(&g_open.list);
  g_open.list = KWO_VARIABLE{};
  g_open.n = 0;
  Reader r(open_stream(), 0);
  read_index(r, file);
  g_topics.current = t;
  g_open.cur_sub = -1;
  g_open.cur_off = -1;
  g_slots.set_title(g_topics.names[(size_t)t].c_str(), &g_open.list);
}

void KWO_WidgetOlhShowTopic(int s) {
  LockGuard lock;
  KWO_SFILE *stream = open_stream();
  if (!stream || s < 0 || s >= g_open.n) return;
  KWO_LONG off = offsets()[s];
  if (off == g_open.cur_off) return;
  const std::string &file = g_topics.files[(size_t)g_topics.current];
  if (off < 0 || g_open.text_base + off > g_open.size) {
    damaged(file, "the offset of subtopic " + subtopic_name(s) + " lies outside the file");
    return;
  }
  Reader r(stream, 0);
  std::string line;
  if (!r.seek(g_open.text_base + off) || !r.line(line, 3)) return;
  KWO_FILEINT start = r.pos, marker = -1;
  for (;;) {
    KWO_FILEINT at = r.pos;
    if (!r.line(line, 3)) break;
    if (starts_with(line, ";-")) {
      marker = at;
      break;
    }
  }
  if (marker < 0 || r.failed) return;
  std::string text;
  if (!read_text(r, start, marker, text)) return;
  KWO_MEMINT len = (KWO_MEMINT)text.size(), done = 0;
  do {
    KWO_MEMINT piece = std::min(kPiece, len - done);
    g_slots.append_text(done == 0, done + piece >= len, text.data() + done, piece);
    done += piece;
  } while (done < len);
  g_open.cur_sub = s;
  g_open.cur_off = off;
}

void KWO_WidgetOlhShowIntro(void) {
  static const char *const kIntro[] = {
      "            This is Online Help, invoked via the ? command or KWO menu.",
      "        It contains documentation for the built in procedures and",
      "        functions as well as the standard user library routines.",
      "        Information is organized as a series of topics, such as",
      "        ROUTINES or PLOT_KEYWORDS.",
      "        ",
      "        The menu bar at the top of this window allow one to control",
      "        this help application.  Options include:",
      "                Quit -   Exit the online help. The application disappears",
      "                         from the screen, and all resources (memory and",
      "                         open files) used by the online help are freed.",
      "        ",
      "                Topics - Creates a pulldown menu of the topics available",
      "                         The current topic selected is marked with a check.",
      "                         Use this menu to select a new topic.  When a new",
      "                         topic is selected, the list of subtopics and the",
      "                         online help title bar change.",
      "        ",
      "                 Help -   Display this text.",
      "        ",
      "        ",
      "        The remainder of the online help application consists of a",
      "        list of subtopics on the left, and a text display area",
      "        (where you are currently reading this) on the right.",
      "        To get information on a given subtopic, use the mouse",
      "        to select it from the list. The text is displayed in this",
      "        text region.",
      "        ",
      "        The online help application can be resized using the mouse.",
      "        The subtopic list and text display area automatically size",
      "        themselves to work in the available area. ",
  };
  constexpr int n = (int)(sizeof kIntro / sizeof kIntro[0]);
  LockGuard lock;
  for (int i = 0; i < n; i++) {
    char line[128];
    int len = std::snprintf(line, sizeof line, "%s\n", kIntro[i]);
    if (len >= (int)sizeof line) len = (int)sizeof line - 1;
    g_slots.append_text(i == 0, i == n - 1, line, len);
  }
  g_open.cur_sub = -1;
  g_open.cur_off = -1;
}

void KWO_WidgetOlhClose(void) {
  LockGuard lock;
  g_slots.close();
  close_file();
  g_open.unit = KWO_LUN_NONE;
  free_index();
  g_open.cur_sub = -1;
  g_open.cur_off = -1;
}

extern "C" void kwo_register_olh_routines(void) {
  KWO_SysRtnAdd(olh_procedures, 0, (int)(sizeof olh_procedures / sizeof olh_procedures[0]));
}
