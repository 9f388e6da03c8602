// Identifier categories for editors that colour source text: reserved
// words, routine files on the search path, compiled user routines and
// system routines; plus the shared empty export for no-operation entries.
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace {

enum { C_RESERVED = 0, C_PATHFILES = 1, C_UPRO = 2, C_UFUN = 3, C_SPRO = 4, C_SFUN = 5, C_OTHER = 6 };

std::string upper(const char *s, size_t n) {
  std::string u(s, n);
  for (auto &ch : u) ch = (char)std::toupper((unsigned char)ch);
  return u;
}

bool in_tree(KWO_RBTREE *t, KWO_IDENT *id) { return t && id && KWO_RBtreeSearch_ID(t, id) != nullptr; }

// The directories of !PATH, in order.
std::vector<std::string> path_dirs() {
  std::vector<std::string> dirs;
  KWO_STRING *p = KWO_SysvPathAddr();
  std::string text = (p && p->slen && p->s) ? std::string(p->s, (size_t)p->slen) : "";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    std::string d = text.substr(start, end - start);
    if (!d.empty() && d[0] == '+') d = d.substr(1);
    if (!d.empty()) dirs.push_back(d);
    start = end + 1;
  }
  return dirs;
}

bool has_suffix_ci(const std::string &s, const char *suf) {
  size_t n = std::strlen(suf);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suf) == 0;
}

// The routine files (.pro and .sav) of every !PATH directory, upper-cased
// and without the extension; each directory's names in name order.
std::vector<std::string> path_file_names() {
  std::vector<std::string> out;
  for (const std::string &d : path_dirs()) {
    DIR *dp = opendir(d.c_str());
    if (!dp) continue;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dp)) {
      std::string n = e->d_name;
      if (!has_suffix_ci(n, ".pro") && !has_suffix_ci(n, ".sav")) continue;
      if (n.size() > 1024) n.resize(1024);
      std::string u = upper(n.data(), n.size());
      if (u.size() > 4) u.resize(u.size() - 4);
      names.push_back(u);
    }
    closedir(dp);
    std::sort(names.begin(), names.end());
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

struct ListCtx {
  void *user;
  KWO_CHROMA_CB cb;
  int last;
  bool ran;
};

int list_cb(KWO_IDENT *key, void *value, void *u) {
  auto *c = static_cast<ListCtx *>(u);
  if (!value || !key) return 1;
  c->ran = true;
  c->last = c->cb(c->user, key->len, key->name);
  return c->last != 0;
}

}  // namespace

extern "C" {

int KWO_ChromaType(const char *word) {
  if (!word) return 0;
  size_t n = std::strlen(word);
  if (n > 1000) return 0;
  std::string u = upper(word, n);
  KWO_IDENT *id = KWO_IdentHash(u.c_str(), (int)u.size(), KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  int count = 0;
  const char **words = KWO_ScanReservedWordTable(&count);
  if (words && KWO_WordTableSearch(u.c_str(), words, count) >= 0) return 1;
  if (!id) return 0;
  int cat = C_OTHER;
  if (in_tree(KWO_RBtreeSystemFunctions, id) || in_tree(KWO_RBtreeFakeSystemFunctions, id))
    cat = C_SFUN;
  else if (in_tree(KWO_RBtreeSystemProcedures, id) || in_tree(KWO_RBtreeFakeSystemProcedures, id))
    cat = C_SPRO;
  auto *p = static_cast<PROBLK *>(KWO_RBtreeUserProcedures ? KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id) : nullptr);
  auto *f = static_cast<PROBLK *>(KWO_RBtreeUserFunctions ? KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id) : nullptr);
  if (p && p->code) return C_UPRO;
  if (f && f->code) return C_UFUN;
  return cat;
}

int KWO_ChromaIDQueryNum(int category) {
  switch (category) {
    case C_RESERVED: {
      int count = 0;
      KWO_ScanReservedWordTable(&count);
      return count;
    }
    case C_PATHFILES: return (int)path_file_names().size();
    case C_UPRO: return (int)KWO_RBtreeNumEntries(KWO_RBtreeUserProcedures);
    case C_UFUN: return (int)KWO_RBtreeNumEntries(KWO_RBtreeUserFunctions);
    case C_SPRO:
      return (int)(KWO_RBtreeNumEntries(KWO_RBtreeSystemProcedures) +
                   KWO_RBtreeNumEntries(KWO_RBtreeFakeSystemProcedures));
    case C_SFUN:
      return (int)(KWO_RBtreeNumEntries(KWO_RBtreeSystemFunctions) +
                   KWO_RBtreeNumEntries(KWO_RBtreeFakeSystemFunctions));
    default: return 0;
  }
}

int KWO_ChromaIDQueryNames(int category, void *user, KWO_CHROMA_CB callback) {
  if (!callback) return 1;
  ListCtx c{user, callback, 1, false};
  switch (category) {
    case C_RESERVED: {
      int count = 0;
      const char **words = KWO_ScanReservedWordTable(&count);
      for (int i = 0; i < count && words; i++) {
        c.ran = true;
        c.last = callback(user, (int)std::strlen(words[i]), words[i]);
        if (!c.last) break;
      }
      break;
    }
    case C_PATHFILES:
      for (const std::string &n : path_file_names()) {
        c.ran = true;
        c.last = callback(user, (int)n.size(), n.c_str());
        if (!c.last) break;
      }
      break;
    case C_UPRO: KWO_RBtreeTraverse_ID(KWO_RBtreeUserProcedures, &c, list_cb); break;
    case C_UFUN: KWO_RBtreeTraverse_ID(KWO_RBtreeUserFunctions, &c, list_cb); break;
    case C_SPRO:
      if (KWO_RBtreeTraverse_ID(KWO_RBtreeSystemProcedures, &c, list_cb) && (!c.ran || c.last))
        KWO_RBtreeTraverse_ID(KWO_RBtreeFakeSystemProcedures, &c, list_cb);
      break;
    case C_SFUN:
      if (KWO_RBtreeTraverse_ID(KWO_RBtreeSystemFunctions, &c, list_cb) && (!c.ran || c.last))
        KWO_RBtreeTraverse_ID(KWO_RBtreeFakeSystemFunctions, &c, list_cb);
      break;
    default: return 1;
  }
  return c.ran ? c.last : 1;
}

// One empty routine serves the exports that do nothing.
static void kwo_no_operation(void) {}
void KWO_FileSetMode(void) { kwo_no_operation(); }
void KWO_ObjectCleanup(void) { kwo_no_operation(); }
void KWO_TTYReset(void) { kwo_no_operation(); }

}  // extern "C"
