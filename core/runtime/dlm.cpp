// Loadable modules: reading module description files into module records and
// routine and structure stubs, loading a module's library and calling its
// KWO_Load, resolving stubs, DLM_LOAD, DLM_REGISTER, the HELP,/DLM listing and
// the module side of a full session reset.
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kwo.h"
#include "kwo/modules.h"
#include "runtime/dlm_int.h"
#include "runtime/registry_int.h"

namespace {

constexpr int kLineBuf = 1088;   // a description line, terminator included

KWO_LINK_POOL g_module_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_stub_pool = KWO_LINK_POOL_INIT;

// Modules whose KWO_Load is running: a stub met meanwhile is not loaded again.
std::set<KWO_DLM_MODULE *> g_loading;

// The names each module has declared (kind 0 procedure, 1 function, 2
// structure), so that reading a module's own file again does not report its
// own names as redefinitions.
using DeclKey = std::pair<int, KWO_IDENT *>;
struct Declared {
  std::vector<DeclKey> keys;  // sorted up to `sorted`, then as declared
  size_t sorted = 0;

  bool has(const DeclKey &key) {
    if (sorted != keys.size()) {
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      sorted = keys.size();
    }
    return std::binary_search(keys.begin(), keys.end(), key);
  }
  // A first reading only appends; a later one finds its names present.
  void add(const DeclKey &key) {
    if (sorted == keys.size() && std::binary_search(keys.begin(), keys.end(), key)) return;
    keys.push_back(key);
  }
};
std::map<KWO_DLM_MODULE *, Declared> g_declared;

// Structure stubs by module and name: reading a file again (a full session
// reset drops the stubs from the structure tree) reuses them.
// Never destroyed: the stubs live in pool blocks that only this map points to
// once their structures are defined, and they live as long as the process.
auto &g_struct_stubs = *new std::map<std::pair<KWO_DLM_MODULE *, KWO_IDENT *>, KWO_DLM_STRUCT_STUB *>;

KWO_RBTREE *modules() {
  if (!KWO_RBtreeLoadableModules) KWO_RBtreeInitCore();
  return KWO_RBtreeLoadableModules;
}

const char *str_text(const KWO_STRING *s) { return (s && s->s) ? s->s : ""; }

KWO_STRING *perm_string(std::string_view t) {
  return KWO_StrConstIntern(t.data(), static_cast<KWO_MEMINT>(t.size()), 0, MSG_RET, nullptr);
}

constexpr auto kSpace = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\v', '\f', '\r', '\n'}) t[c] = true;
  return t;
}();

bool is_space(char c) { return kSpace[static_cast<unsigned char>(c)]; }

std::string upcase(const std::string &s) {
  std::string r = s;
  for (auto &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// std::toupper of c; capitals, digits and '_' are no lower case letter in
// any locale, so they are their own.
int upper(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return c;
  return std::toupper(static_cast<unsigned char>(c));
}

// a and b equal when upper-cased, as upcase would make them; no copies.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The first white-space delimited word of text.
std::string_view first_word(const char *text) {
  const char *e = text;
  while (*e && !is_space(*e)) ++e;
  return std::string_view(text, static_cast<size_t>(e - text));
}

// word upper-cased into buf (a description line fits), terminated.
std::string_view upcase_into(std::string_view word, char (&buf)[kLineBuf]) {
  size_t n = word.size() < kLineBuf - 1 ? word.size() : kLineBuf - 1;
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(upper(word[i]));
  buf[n] = 0;
  return std::string_view(buf, n);
}

bool regular_file(const std::string &path, off_t *size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = st.st_size;
  return true;
}

// Whether any file matches prefix followed by the wildcard pattern tail.
bool any_match(const std::string &prefix, const char *tail) {
  std::string pat;
  for (char c : prefix) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pat += '\\';
    pat += c;
  }
  pat += tail;
  glob_t g;
  std::memset(&g, 0, sizeof g);
  bool found = glob(pat.c_str(), GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
  globfree(&g);
  return found;
}

// Image path and availability from the description file's path: B.x86_64.so,
// else B.so (a zero-length one marks a module for other platforms only), else
// unavailable when only images of other platforms exist.
void work_out_image(KWO_DLM_MODULE *m, const std::string &dlm_path) {
  std::string b = dlm_path;
  size_t dot = b.rfind('.');
  size_t slash = b.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) b.resize(dot);
  // A bare file name would make the system loader search its own directories.
  if (slash == std::string::npos) b = "./" + b;
  m->available = 1;
  std::string img = b + ".x86_64.so";
  if (img.size() > 1088) img.resize(1088);
  if (!regular_file(img, nullptr)) {
    img = b + ".so";
    if (img.size() > 1088) img.resize(1088);
    off_t size = 0;
    if (regular_file(img, &size)) {
      if (size == 0) {
        m->loaded = 1;
        m->available = 0;
      }
    } else if (any_match(b, ".*.so") || any_match(b, ".dll") || any_match(b, ".*.dll")) {
      m->loaded = 1;
      m->available = 0;
    }
  }
  m->image_path = perm_string(img);
}

// Reads one physical line (LF, CR LF or a lone CR ends it) into buf, cut to
// the buffer; false at end of file.
// The next line of a file's text from *pos on, into buf (as much as fits);
// a line ends at LF, CR or CR LF. False at the end of the text. *len is the
// length as a C string (up to a NUL the line may hold).
bool read_line(const std::string &text, size_t *pos, char *buf, int size, size_t *len) {
  const size_t i = *pos;
  const size_t end = text.size();
  if (i >= end) return false;
  const char *from = text.data() + i;
  const size_t rest = end - i;
  const char *lf = static_cast<const char *>(std::memchr(from, '\n', rest));
  size_t n = lf ? static_cast<size_t>(lf - from) : rest;
  size_t next = i + n + (lf ? 1 : 0);
  if (const char *cr = static_cast<const char *>(std::memchr(from, '\r', n))) {
    n = static_cast<size_t>(cr - from);
    next = i + n + 1;
    if (next < end && text[next] == '\n') ++next;
  }
  const size_t kept = n < static_cast<size_t>(size - 1) ? n : static_cast<size_t>(size - 1);
  std::memcpy(buf, from, kept);
  buf[kept] = 0;
  const char *nul = static_cast<const char *>(std::memchr(buf, 0, kept));
  *len = nul ? static_cast<size_t>(nul - buf) : kept;
  *pos = next;
  return true;
}

// The whole of an open file (false on a read error).
bool read_all(FILE *fp, std::string *out) {
  char chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) out->append(chunk, got);
  return !std::ferror(fp);
}

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};

// Parses a count field at *p: decimal digits followed by white space or the
// end, or one of the symbolic limits. False when the field is not a count.
bool parse_count(const char **p, KWO_UINT *out) {
  static constexpr struct {
    std::string_view sym;
    unsigned value;
  } syms[] = {{"KWO_MAX_ARRAY_DIM", 8}, {"KWO_MAXPARAMS", 65535}};
  for (const auto &s : syms) {
    size_t n = s.sym.size();
    if (**p == s.sym[0] && std::strncmp(*p, s.sym.data(), n) == 0) {
      *out = static_cast<KWO_UINT>(s.value);
      *p += n;
      return true;
    }
  }
  const char *q = *p;
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  unsigned v = 0;
  while (std::isdigit(static_cast<unsigned char>(*q))) {
    v = (v * 10u + static_cast<unsigned>(*q - '0')) & 0xFFFFu;
    ++q;
  }
  if (*q && !is_space(*q)) return false;
  *out = static_cast<KWO_UINT>(v);
  *p = q;
  return true;
}

const char *skip_space(const char *p) {
  while (*p && is_space(*p)) ++p;
  return p;
}

// The next line of text into buf with its trailing white space cut, from
// its first character that is not white space; null at the end of the text.
const char *next_line(const std::string &text, size_t *pos, char (&buf)[kLineBuf]) {
  size_t n = 0;
  if (!read_line(text, pos, buf, kLineBuf, &n)) return nullptr;
  while (n > 0 && is_space(buf[n - 1])) buf[--n] = 0;
  return skip_space(buf);
}

const char *mod_name(KWO_DLM_MODULE *m) { return (m && m->name) ? m->name->name : ""; }

// One description file being read.
struct Reader {
  const std::string &path;
  KWO_DLM_MODULE *m;
  bool error = false;  // a directive error was found
  bool preload = false;
  bool module_seen = false;
  int line = 0;
  Declared *mine = nullptr;  // g_declared[m], looked up once

  Declared &declared_list() {
    if (!mine) mine = &g_declared[m];
    return *mine;
  }

  void routine(const char *arg, bool is_function) {
    if (!module_seen && !m->name) {
      KWO_Message(KWO_M_DLM_RTNBEFOREMOD, MSG_RET, line, path.c_str());
      error = true;
      return;
    }
    if (!*arg) {
      KWO_Message(KWO_M_DLM_ARGREQ, MSG_RET, line, path.c_str());
      error = true;
      return;  // no name: nothing to declare
    }
    char up[kLineBuf];
    const std::string_view name = upcase_into(first_word(arg), up);
    KWO_IDENT *id = KWO_IdentHash(up, 0, 0, MSG_RET, nullptr);
    if (!id) return;
    KWO_SYSFUN_DEF2 *stub = KWO_SysRtnRecordAlloc(MSG_RET);
    if (!stub) return;
    stub->funct_addr = reinterpret_cast<KWO_SYSRTN_GENERIC>(reinterpret_cast<uintptr_t>(m));
    stub->name = id->name;
    stub->flags |= KWO_SYSFUN_DEF_F_NOTDONE;
    if (name.find("::") != std::string_view::npos) stub->flags |= KWO_SYSFUN_DEF_F_METHOD;
    const char *p = skip_space(arg + name.size());
    int field = 3;
    while (*p) {
      if (field <= 4) {
        KWO_UINT v = 0;
        if (!parse_count(&p, &v)) {
          KWO_Message(KWO_M_DLM_SYNTAX2, MSG_RET, field, line, path.c_str());
          error = true;
          break;
        }
        if (field == 3) stub->arg_min = v; else stub->arg_max = v;
      } else {
        const std::string_view w = first_word(p);
        p += w.size();
        if (iequals(w, "OBSOLETE")) stub->flags |= KWO_SYSFUN_DEF_F_OBSOLETE;
        else if (iequals(w, "KEYWORDS")) stub->flags |= KWO_SYSFUN_DEF_F_KEYWORDS;
        else if (iequals(w, "STATIC")) stub->flags |= KWO_SYSFUN_DEF_F_STATIC;
        else {
          KWO_Message(KWO_M_DLM_SYNTAX2, MSG_RET, field, line, path.c_str());
          error = true;
          break;
        }
      }
      ++field;
      p = skip_space(p);
    }
    KWO_RBTREE *tree = is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
    void *old = nullptr;
    if (!KWO_RBtreeInsert_ID(tree, id, stub, &old, MSG_RET, nullptr)) {
      KWO_SysRtnRecordFree(stub);
      return;
    }
    Declared &mine = declared_list();
    auto key = std::make_pair(is_function ? 1 : 0, id);
    if (old && name.compare(0, 7, "PYTHON_") != 0 && !mine.has(key)) {
      error = true;
      KWO_Message(KWO_M_DLM_DUPRTN, MSG_INFO | KWO_MSG_ATTR_QUIET, mod_name(m), up, line, path.c_str());
    }
    mine.add(key);
  }

  void structure(const char *arg) {
    if (!module_seen && !m->name) {
      KWO_Message(KWO_M_DLM_STRUCTBEFOREMOD, MSG_RET, line, path.c_str());
      error = true;
      return;
    }
    if (!*arg) {
      KWO_Message(KWO_M_DLM_ARGREQ, MSG_RET, line, path.c_str());
      error = true;
      return;
    }
    char up[kLineBuf];
    upcase_into(first_word(arg), up);
    KWO_IDENT *id = KWO_IdentHash(up, 0, 0, MSG_RET, nullptr);
    if (!id) return;
    KWO_DLM_STRUCT_STUB *&stub = g_struct_stubs[std::make_pair(m, id)];
    if (!stub)
      stub = static_cast<KWO_DLM_STRUCT_STUB *>(KWO_LinkNodeAlloc(
          &g_stub_pool, 10, sizeof(KWO_DLM_STRUCT_STUB), "loadable module structure stub", MSG_RET, nullptr));
    if (!stub) return;
    stub->id = id;
    stub->flags = KWO_SDEF_STUB;
    stub->module = m;
    // An existing definition (or another module's stub) stays: replacing it
    // would lose a structure in use.
    void *old = KWO_StructTreeGet(id);
    if (!old) KWO_StructTreeStore(id, stub);
    if (old == stub) old = nullptr;
    Declared &mine = declared_list();
    auto key = std::make_pair(2, id);
    if (old && !mine.has(key)) {
      error = true;
      KWO_Message(KWO_M_DLM_DUPSTRUCT, MSG_INFO | KWO_MSG_ATTR_QUIET, mod_name(m), up, line, path.c_str());
    }
    mine.add(key);
  }

  // A text directive stored once.
  void text(KWO_STRING **field, const char *directive, const char *arg) {
    if (!*arg) {
      KWO_Message(KWO_M_DLM_ARGREQ, MSG_RET, line, path.c_str());
      error = true;
      return;
    }
    if (*field) {
      KWO_Message(KWO_M_DLM_ONLYONE, MSG_RET, directive, line, path.c_str());
      error = true;
      return;
    }
    *field = perm_string(arg);
  }

  void preload_line(const char *arg) {
    if (!*arg) {
      preload = true;
      return;
    }
    const char *p = arg;
    const std::string_view w1 = first_word(p);
    p = skip_space(p + w1.size());
    const std::string_view w2 = first_word(p);
    if (w1 == "linux" && (w2.empty() || w2 == "x86_64")) preload = true;
  }
};

KWO_DLM_MODULE *new_record(int action) {
  auto *m = static_cast<KWO_DLM_MODULE *>(KWO_LinkNodeAlloc(&g_module_pool, 5, sizeof(KWO_DLM_MODULE),
                                                            "loadable module definition block", action, nullptr));
  if (m) std::memset(m, 0, sizeof *m);
  return m;
}

void free_record(KWO_DLM_MODULE *m) {
  g_declared.erase(m);
  KWO_LinkNodeFree(&g_module_pool, m, sizeof *m);
}

std::vector<KWO_DLM_MODULE *> all_modules() {
  std::vector<KWO_DLM_MODULE *> v;
  KWO_RBtreeTraverse_ID(modules(), &v, [](KWO_IDENT *, void *val, void *u) -> int {
    if (val) static_cast<std::vector<KWO_DLM_MODULE *> *>(u)->push_back(static_cast<KWO_DLM_MODULE *>(val));
    return 1;
  });
  return v;
}

}  // namespace

// ---- checksum ----

bool kwo_dlm_line_counts(const char *line) {
  const char *p = line;
  while (*p && is_space(*p)) ++p;
  if (!*p) return false;
  // A NUL among the first eight characters stops the compare, as the length would.
  static constexpr char kWord[] = "CHECKSUM";
  for (int i = 0; i < 8; ++i)
    if (!p[i] || (p[i] != kWord[i] && upper(p[i]) != upper(kWord[i]))) return true;
  return false;
}

void KwoDlmChecksum::feed_line(const char *line) {
  for (const char *p = line; *p; ++p) {
    uint32_t c = static_cast<unsigned char>(*p) & 0x7Fu;
    if (is_space(static_cast<char>(c))) continue;
    if (c >= 'a' && c <= 'z') c -= 32;
    // Shift the words along, mixing the character into each of them.
    uint32_t carry = w[7];
    for (int i = 7; i > 0; --i) w[i] = (w[i - 1] ^ ((w[i] << 5) | (w[i] >> 27))) * 0x01000193u + c;
    w[0] = (((carry << 13) | (carry >> 19)) ^ c) * 0x9E3779B1u + 0x7F4A7C15u;
  }
}

std::string KwoDlmChecksum::text() const {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string r;
  for (uint32_t x : w) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    r += alphabet[x >> 27];
  }
  return r;
}

// ---- start-up scan ----

void kwo_dlm_scan_path(void) {
  // The module path is expanded (and every description file on it read) by
  // the path expansion that rebuilds !DLM_PATH.
  KWO_PathExpandDlmPath();
}

extern "C" {

KWO_DLM_MODULE *KWO_DlmLookup(const char *name) {
  if (!name || !*name) return nullptr;
  std::string up = upcase(name);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  return id ? static_cast<KWO_DLM_MODULE *>(KWO_RBtreeSearch_ID(modules(), id)) : nullptr;
}

void KWO_DlmReadFile(const char *path_in, KWO_DLM_MODULE *given, int load, int action) {
  if (!path_in) return;
  const std::string path = path_in;
  std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "rb"));
  if (!fp) {
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path.c_str(), KWO_MSG_SYSCODE_ERRNO, errno,
                           load ? MSG_LONGJMP : MSG_RET);
    return;
  }
  KWO_DLM_MODULE *m = given;
  if (!m) {
    m = new_record(action);
    if (!m) return;
  } else {
    m->version = m->description = m->build_date = m->source = m->checksum = nullptr;
    m->loaded = 0;
    m->global_symbols = 0;
  }
  m->dlm_path = perm_string(path);
  Reader r{path, m};
  // The file is read whole; the lines its checksum covers are gathered
  // from the text again only when the file gives a checksum (most do not).
  std::string text;
  read_all(fp.get(), &text);
  fp.reset();
  size_t pos = 0;
  char buf[kLineBuf];
  while (const char *p = next_line(text, &pos, buf)) {
    ++r.line;
    if (!*p || *p == '#') continue;
    const std::string_view word = first_word(p);
    const char *arg = skip_space(p + word.size());
    const auto dir = [&word](std::string_view d) { return iequals(word, d); };
    const bool function = dir("FUNCTION");
    if (function || dir("PROCEDURE")) {
      r.routine(arg, function);
    } else if (dir("MODULE")) {
      if (r.module_seen) {
        KWO_Message(KWO_M_DLM_ONLYONE, MSG_RET, "MODULE", r.line, path.c_str());
        r.error = true;
        continue;
      }
      if (!*arg) {
        KWO_Message(KWO_M_DLM_ARGREQ, MSG_RET, r.line, path.c_str());
        r.error = true;
      }
      char up[kLineBuf];
      const std::string_view name = upcase_into(first_word(arg), up);
      KWO_IDENT *id = name.empty() ? nullptr : KWO_IdentHash(up, 0, 0, action, nullptr);
      if (!id) {
        if (!given) free_record(m);
        return;
      }
      r.module_seen = true;
      if (!given) {
        auto *known = static_cast<KWO_DLM_MODULE *>(KWO_RBtreeSearch_ID(modules(), id));
        if (known) {
          // The first description file of a module name defines it.
          free_record(m);
          if (load) KWO_DlmReadFile(path.c_str(), known, 1, action);
          return;
        }
      }
      m->name = id;
      m->loaded = 0;
      work_out_image(m, path);
    } else if (dir("DESCRIPTION")) {
      r.text(&m->description, "DESCRIPTION", arg);
    } else if (dir("VERSION")) {
      r.text(&m->version, "VERSION", arg);
    } else if (dir("BUILD_DATE")) {
      r.text(&m->build_date, "BUILD_DATE", arg);
    } else if (dir("SOURCE")) {
      r.text(&m->source, "SOURCE", arg);
    } else if (dir("CHECKSUM")) {
      r.text(&m->checksum, "CHECKSUM", arg);
    } else if (dir("STRUCTURE")) {
      r.structure(arg);
    } else if (dir("GLOBAL_SYMBOLS")) {
      m->global_symbols = 1;
    } else if (dir("PRELOAD")) {
      r.preload_line(arg);
    } else {
      const std::string shown(word);
      KWO_Message(KWO_M_DLM_SYNTAX, MSG_RET, shown.c_str(), r.line, path.c_str());
    }
  }
  if (!r.module_seen) {
    if (!m->name) {
      // A file without a module name is not entered anywhere.
      if (!given) free_record(m);
      KWO_Message(KWO_M_DLM_NOMODULE, action, path.c_str());
      return;
    }
    KWO_Message(KWO_M_DLM_NOMODULE, action, path.c_str());
  }
  if (m->checksum) {
    // White space does not count, so the counted lines are summed as one text.
    std::string counted;
    pos = 0;
    while (const char *p = next_line(text, &pos, buf)) {
      if (*p && kwo_dlm_line_counts(p)) {
        counted += p;
        counted += '\n';
      }
    }
    KwoDlmChecksum sum;
    sum.feed_line(counted.c_str());
    if (sum.text() != str_text(m->checksum)) KWO_Message(KWO_M_DLM_BADCHECK, MSG_RET, path.c_str());
  }
  if (!m->description) m->description = perm_string("<none>");
  if (!m->version) m->version = perm_string("<unknown>");
  if (!m->build_date) m->build_date = perm_string("<unknown>");
  if (!m->source) m->source = perm_string("<unknown>");
  if (!given) KWO_RBtreeInsert_ID(modules(), m->name, m, nullptr, MSG_RET, nullptr);
  if (load || (!r.error && r.preload)) KWO_DlmLoad(m, action, load);
  if (r.error && (action & KWO_MSG_ACTION_MASK) == MSG_EXIT) KWO_Message(KWO_M_DLM_ERREXIT, action, path.c_str());
}

void KWO_DlmLoad(KWO_DLM_MODULE *m, int action, int announce) {
  if (!m || m->loaded || g_loading.count(m)) return;
  const char *image = str_text(m->image_path);
  int flags = KWO_SHLIB_F_REPORT | (m->global_symbols ? KWO_SHLIB_F_GLOBAL : 0);
  void *sym = KWO_SharableLibLookup(KWO_SHLIB_USER_DLM, flags, image, "KWO_Load", action, nullptr);
  if (!sym) {
    // Try the library of that name in the installation's binary directory,
    // then the image path once more.
    const char *slash = std::strrchr(image, '/');
    const char *file = slash ? slash + 1 : image;
    char bin[KWO_PATH_BUFSIZE];
    bin[0] = 0;
    const char *dist = KWO_FilePathDistDir();
    if (*file && dist && *dist && KWO_FilePathFromDistBin(0, bin, file, nullptr) && bin[0])
      sym = KWO_SharableLibLookup(KWO_SHLIB_USER_DLM, flags, bin, "KWO_Load", MSG_SUPPRESS, nullptr);
    else {
      KWO_Message(KWO_M_DLM_FAIL, action, mod_name(m));
      return;
    }
    if (!sym) sym = KWO_SharableLibLookup(KWO_SHLIB_USER_DLM, flags, image, "KWO_Load", action, nullptr);
    if (!sym) {
      KWO_Message(KWO_M_DLM_FAIL, action, mod_name(m));
      return;
    }
  }
  int ok;
  g_loading.insert(m);
  try {
    ok = reinterpret_cast<KWO_DLM_LOAD_FUNC>(sym)();
  } catch (...) {
    g_loading.erase(m);
    throw;
  }
  g_loading.erase(m);
  if (ok) {
    m->loaded = 1;
    m->available = 1;
    if (announce) KWO_Message(KWO_M_DLM_OK, MSG_INFO | KWO_MSG_ATTR_QUIET, mod_name(m));
  } else {
    KWO_Message(KWO_M_DLM_FAIL, action, mod_name(m));
  }
}

KWO_SYSFUN_DEF2 *KWO_SysRtnResolveStub(KWO_SYSFUN_DEF2 *rec, int is_function) {
  if (!rec || !(rec->flags & KWO_SYSFUN_DEF_F_NOTDONE)) return rec;
  auto *m = static_cast<KWO_DLM_MODULE *>(
      rec->extra ? rec->extra : reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(rec->funct_addr)));
  // The stub's record is overwritten by the registration: keep its name.
  std::string name = rec->name ? rec->name : "";
  if (!m->loaded) KWO_DlmLoad(m, MSG_LONGJMP, 1);
  if (!m->available) KWO_Message(KWO_M_DLM_UNAVAILABLE, MSG_LONGJMP, mod_name(m));
  KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  KWO_RBTREE *tree = is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
  auto *real = id ? static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(tree, id)) : nullptr;
  if (!real || (real->flags & KWO_SYSFUN_DEF_F_NOTDONE))
    KWO_Message(KWO_M_DLM_NORTN, MSG_LONGJMP, mod_name(m), name.c_str());
  return real;
}

KWO_STRUCTDEF *KWO_StructDefResolveStub(KWO_STRUCTDEF *rec) {
  if (!rec || !(rec->flags & KWO_SDEF_STUB)) return rec;
  auto *stub = reinterpret_cast<KWO_DLM_STRUCT_STUB *>(rec);
  KWO_DLM_MODULE *m = stub->module;
  KWO_IDENT *id = stub->id;
  // Met while the module's own KWO_Load runs: the structure is not made yet.
  if (g_loading.count(m)) return nullptr;
  if (!m->loaded) KWO_DlmLoad(m, MSG_LONGJMP, 1);
  if (!m->available) KWO_Message(KWO_M_DLM_UNAVAILABLE, MSG_LONGJMP, mod_name(m));
  auto *def = static_cast<KWO_STRUCTDEF *>(KWO_StructTreeGet(id));
  if (!def || (def->flags & KWO_SDEF_STUB))
    KWO_Message(KWO_M_DLM_NOSTRUCT, MSG_LONGJMP, mod_name(m), id ? id->name : "");
  return def;
}

void KWO_DlmHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  std::vector<KWO_DLM_MODULE *> list;
  if (argc <= 0) {
    list = all_modules();
  } else {
    for (int i = 0; i < argc; ++i) {
      KWO_VARIABLE *v = argv[i];
      if (!v || v->type != TYP_STRING) continue;
      KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
      auto *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
      for (KWO_MEMINT j = 0; j < n; ++j) {
        std::string t = s[j].slen > 0 ? std::string(s[j].s, static_cast<size_t>(s[j].slen)) : "";
        KWO_DLM_MODULE *m = KWO_DlmLookup(t.c_str());
        if (!m) KWO_Message(KWO_M_DLM_NOSUCHMOD, MSG_RET, t.c_str());
        else list.push_back(m);
      }
    }
  }
  int column = 0;
  for (KWO_DLM_MODULE *m : list) {
    if (opts && opts->names && !kwo_reg_name_match(opts->names, mod_name(m))) continue;
    if (opts && opts->brief) {
      if (!KWO_HelpPrintText(mod_name(m), &column)) break;
      continue;
    }
    KWO_ToutPrintf(0x0C, "** %s - %s (%sloaded)", mod_name(m), str_text(m->description), m->loaded ? "" : "not ");
    KWO_ToutPrintf(0x0C, "    Version: %s, Build Date: %s, Source: %s", str_text(m->version),
                   str_text(m->build_date), str_text(m->source));
    KWO_ToutPrintf(0x0C, "    Path: %s", str_text(m->image_path));
    if (!KWO_ToutMoreContinue()) break;
  }
  if (column) KWO_ToutPrintf(0x0C, "%s", "");
}

void KWO_DlmRereadAll(void) {
  for (KWO_DLM_MODULE *m : all_modules())
    if (m->dlm_path) KWO_DlmReadFile(str_text(m->dlm_path), m, 0, MSG_RET);
}

}  // extern "C"

// ---- DLM_LOAD and DLM_REGISTER ----

namespace {

// Calls fn on each element of a string argument; other types are refused.
template <typename F>
void each_string(KWO_VARIABLE *v, F fn) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  auto *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    std::string t = s[i].slen > 0 ? std::string(s[i].s, static_cast<size_t>(s[i].slen)) : "";
    fn(t);
  }
}

struct DlmLoadKw {
  int kw_free;
  int all;
};

KWO_KWDEF dlm_load_kw[] = {{"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DlmLoadKw, all)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};

void rtn_dlm_load(int argc, KWO_VARIABLE *argv[], char *argk) {
  DlmLoadKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, dlm_load_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  for (int i = 0; i < n; ++i) {
    each_string(plain[static_cast<size_t>(i)], [](const std::string &t) {
      KWO_DLM_MODULE *m = t.empty() ? nullptr : KWO_DlmLookup(t.c_str());
      if (m) KWO_DlmLoad(m, MSG_LONGJMP, 1);
      else if (t.find(".dlm") != std::string::npos) KWO_DlmReadFile(t.c_str(), nullptr, 1, MSG_LONGJMP);
      else KWO_Message(KWO_M_DLM_NOSUCHMOD, MSG_LONGJMP, t.c_str());
    });
  }
  if (kw.all)
    for (KWO_DLM_MODULE *m : all_modules())
      if (m->available && !m->loaded) KWO_DlmLoad(m, MSG_RET, 1);
}

void rtn_dlm_register(int argc, KWO_VARIABLE *argv[], char *) {
  for (int i = 0; i < argc; ++i) {
    each_string(argv[i], [](const std::string &t) {
      if (!t.empty()) KWO_DlmReadFile(t.c_str(), nullptr, 0, MSG_LONGJMP);
    });
  }
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(rtn_dlm_load), "DLM_LOAD", 0, 65535, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(rtn_dlm_register), "DLM_REGISTER", 1, 65535, 0, nullptr},
};
#undef FN

}  // namespace

extern "C" void kwo_register_modules_routines(void) {
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_HelpSetListing(KWO_HELP_MODE_DLM, KWO_DlmHelp);
}
