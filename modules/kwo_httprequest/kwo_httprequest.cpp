// HTTP requests through libcurl: the easy interface (create, set options,
// perform, query, reset, clean up), MIME multipart bodies, string lists and
// URL escaping, as HTTPREQUEST_* routines. libcurl objects travel through
// the language as LONG64 scalars holding their native addresses; every
// handle given back is looked up in the table of live handles of its kind
// first, so an unknown, freed or wrong-kind handle is an error, never a
// dereference.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_HTTPREQUEST_M_GENERIC", "%N%s."},
    {"KWO_HTTPREQUEST_M_GENERIC2", "%N%s: '%s'."},
};
KWO_MSG_BLOCK *g_block = nullptr;

[[noreturn]] void fail(const std::string &text) {
  KWO_MessageFromBlock(g_block, 0, MSG_LONGJMP, text.c_str());
  std::terminate();  // not reached: the message long-jumps
}
[[noreturn]] void fail2(const std::string &text, const std::string &what) {
  KWO_MessageFromBlock(g_block, -1, MSG_LONGJMP, text.c_str(), what.c_str());
  std::terminate();
}

// ---- live handles

// What the module keeps for an easy handle: copies of the string lists set
// as options (so freeing the caller's list cannot leave libcurl a dangling
// pointer), the MIME body attached, and whether the caller chose a user agent.
struct Easy {
  std::map<CURLoption, curl_slist *> lists;
  curl_mime *mime = nullptr;
  bool user_agent = false;
  bool verbose = false;
  bool busy = false;  // its PERFORM is running
  void free_lists() {
    for (auto &entry : lists) curl_slist_free_all(entry.second);
    lists.clear();
  }
};
std::map<CURL *, Easy> g_easy;
std::map<curl_mime *, std::vector<curl_mimepart *>> g_mime;  // with their parts
std::set<curl_mimepart *> g_parts;
std::set<curl_slist *> g_lists;

KWO_LONG64 handle_value(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  return KWO_Long64Scalar(v);
}

template <typename T, typename Table>
T *live(KWO_VARIABLE *v, const Table &table, const char *kind) {
  KWO_LONG64 h = handle_value(v);
  T *p = reinterpret_cast<T *>(static_cast<uintptr_t>(h));
  if (!table.count(p)) fail2(std::string("Invalid ") + kind + " handle", std::to_string(h));
  return p;
}
CURL *easy_arg(KWO_VARIABLE *v) { return live<CURL>(v, g_easy, "request"); }
curl_mime *mime_arg(KWO_VARIABLE *v) { return live<curl_mime>(v, g_mime, "MIME"); }
curl_mimepart *part_arg(KWO_VARIABLE *v) { return live<curl_mimepart>(v, g_parts, "MIME part"); }

// A progress callback runs language code in the middle of a PERFORM, and
// libcurl must not have that request, or the MIME body it is sending, freed
// or changed from inside its own transfer: such calls are refused until the
// transfer returns.
[[noreturn]] void busy() { fail("The request is busy with its transfer"); }
bool mime_busy(curl_mime *m) {
  for (auto &entry : g_easy)
    if (entry.second.busy && entry.second.mime == m) return true;
  return false;
}
CURL *idle_easy_arg(KWO_VARIABLE *v) {
  CURL *e = easy_arg(v);
  if (g_easy[e].busy) busy();
  return e;
}
curl_mime *idle_mime_arg(KWO_VARIABLE *v) {
  curl_mime *m = mime_arg(v);
  if (mime_busy(m)) busy();
  return m;
}
curl_mimepart *idle_part_arg(KWO_VARIABLE *v) {
  curl_mimepart *p = part_arg(v);
  for (auto &entry : g_mime)
    if (std::find(entry.second.begin(), entry.second.end(), p) != entry.second.end() && mime_busy(entry.first)) busy();
  return p;
}
// A list argument: an undefined variable (or 0) is the empty list.
curl_slist *list_arg(KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) return nullptr;
  if (handle_value(v) == 0) return nullptr;
  return live<curl_slist>(v, g_lists, "list");
}

KWO_VARIABLE *handle_result(const void *p) {
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(p)));
}

// The texts of a STRING value, element by element.
std::vector<std::string> texts(KWO_VARIABLE *v) {
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
  std::vector<std::string> r;
  for (KWO_MEMINT i = 0; i < n; ++i)
    r.emplace_back(s[i].slen > 0 ? std::string(s[i].s, static_cast<size_t>(s[i].slen)) : std::string());
  return r;
}

// The first element of a STRING argument.
std::string first_text(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  return texts(v).front();
}

// A file variable (ASSOC) holds no data of its own: its bytes would be
// those of the descriptor.
void no_file(KWO_VARIABLE *v) {
  if (v->flags & VAR_FILE) KWO_VarEnsureSimple(v);
}

// The bytes of a BYTE value.
std::string bytes_of(KWO_VARIABLE *v) {
  no_file(v);
  const char *d = reinterpret_cast<const char *>((v->flags & VAR_ARRAY) ? v->value.arr->data : v->value.bytes);
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  return std::string(d, static_cast<size_t>(n));
}

// A BYTE vector of the bytes, or the BYTE scalar 0 when there are none.
KWO_VARIABLE *byte_vector(const std::string &b) {
  if (b.empty()) return KWO_GettmpByte(0);
  KWO_VARIABLE *t;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(b.size());
  char *d = KWO_MakeTempArray(TYP_BYTE, 1, &n, KWO_ARR_INI_NOP, &t);
  std::memcpy(d, b.data(), b.size());
  return t;
}

// A STRING result of the shape of the given value (a scalar for a scalar).
KWO_VARIABLE *string_result(const std::vector<std::string> &t, KWO_VARIABLE *shape) {
  if (!(shape->flags & VAR_ARRAY)) return KWO_StrToSTRING(t.empty() ? "" : t[0].c_str());
  KWO_VARIABLE *r;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_VarMakeTempFromTemplate(shape, TYP_STRING, nullptr, &r, 1));
  for (size_t i = 0; i < t.size(); ++i) KWO_StrStore(&s[i], t[i].c_str());
  return r;
}

// A STRING vector, or the empty STRING when there is nothing.
KWO_VARIABLE *string_vector(const std::vector<std::string> &t) {
  if (t.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *r;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(t.size());
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, &n, KWO_ARR_INI_ZERO, &r));
  for (size_t i = 0; i < t.size(); ++i) KWO_StrStore(&s[i], t[i].c_str());
  return r;
}

bool is_integer_type(int t) {
  return t == TYP_INT || t == TYP_LONG || t == TYP_UINT || t == TYP_ULONG || t == TYP_LONG64 || t == TYP_ULONG64;
}

void check(CURLcode rc) {
  if (rc != CURLE_OK) fail(curl_easy_strerror(rc));
}

// ---- the easy interface

KWO_VARIABLE *http_init(int, KWO_VARIABLE *[], char *) {
  CURL *e = curl_easy_init();
  if (!e) fail("Unable to create the request");
  g_easy[e];
  return handle_result(e);
}

void http_cleanup(int, KWO_VARIABLE *argv[], char *) {
  CURL *e = idle_easy_arg(argv[0]);
  curl_easy_cleanup(e);
  g_easy[e].free_lists();
  g_easy.erase(e);
}

void http_reset(int, KWO_VARIABLE *argv[], char *) {
  CURL *e = idle_easy_arg(argv[0]);
  curl_easy_reset(e);
  Easy &s = g_easy[e];
  s.free_lists();
  s.mime = nullptr;
  s.user_agent = false;
  s.verbose = false;
}

[[noreturn]] void illegal_type() { fail("Illegal variable type"); }

// An integer scalar for a long, offset, list or MIME option.
KWO_LONG64 integer_value(KWO_VARIABLE *v) {
  if ((v->flags & VAR_NOT_SCALAR) || !is_integer_type(v->type)) illegal_type();
  return KWO_Long64Scalar(v);
}

KWO_VARIABLE *http_setopt(int, KWO_VARIABLE *argv[], char *) {
  CURL *e = idle_easy_arg(argv[0]);
  Easy &state = g_easy[e];
  const KWO_LONG id = KWO_LongScalar(argv[1]);
  KWO_VARIABLE *v = argv[2];
  // The option's description, found by number among those libcurl knows
  // (a number it does not know never becomes a CURLoption).
  const curl_easyoption *info = nullptr;
  for (const curl_easyoption *o = curl_easy_option_next(nullptr); o && !info; o = curl_easy_option_next(o))
    if (static_cast<KWO_LONG>(o->id) == id) info = o;
  if (!info) check(CURLE_UNKNOWN_OPTION);
  const CURLoption opt = info->id;
  CURLcode rc = CURLE_OK;
  switch (info->type) {
    case CURLOT_LONG:
    case CURLOT_VALUES:
      rc = curl_easy_setopt(e, opt, static_cast<long>(integer_value(v)));
      if (rc == CURLE_OK && opt == CURLOPT_VERBOSE) state.verbose = KWO_Long64Scalar(v) != 0;
      break;
    case CURLOT_OFF_T:
      rc = curl_easy_setopt(e, opt, static_cast<curl_off_t>(integer_value(v)));
      break;
    case CURLOT_STRING:
      // libcurl copies text options; every element is set in turn.
      if (v->type != TYP_STRING) illegal_type();
      for (const std::string &t : texts(v)) rc = curl_easy_setopt(e, opt, t.c_str());
      if (rc == CURLE_OK && opt == CURLOPT_USERAGENT) state.user_agent = true;
      break;
    case CURLOT_SLIST: {
      // A copy of the caller's list stays with the request.
      curl_slist *src = integer_value(v) == 0 ? nullptr : list_arg(v), *copy = nullptr;
      for (curl_slist *p = src; p; p = p->next) {
        curl_slist *n = curl_slist_append(copy, p->data);
        if (!n) {
          curl_slist_free_all(copy);
          fail("Unable to allocate memory for the list");
        }
        copy = n;
      }
      rc = curl_easy_setopt(e, opt, copy);
      if (rc == CURLE_OK) {
        if (state.lists.count(opt)) curl_slist_free_all(state.lists[opt]);
        state.lists[opt] = copy;
      } else {
        curl_slist_free_all(copy);
      }
      break;
    }
    case CURLOT_BLOB: {
      if (v->type != TYP_BYTE) illegal_type();
      std::string b = bytes_of(v);
      curl_blob blob{b.data(), b.size(), CURL_BLOB_COPY};
      rc = curl_easy_setopt(e, opt, &blob);
      break;
    }
    case CURLOT_OBJECT:
      if (opt == CURLOPT_POSTFIELDS || opt == CURLOPT_COPYPOSTFIELDS) {
        // The body is copied with its size: never a pointer into a
        // temporary, never a text without its end.
        std::string body;
        if (v->type == TYP_BYTE) body = bytes_of(v);
        else if (v->type == TYP_STRING) body = first_text(v);
        else illegal_type();
        rc = curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.data());
      } else if (opt == CURLOPT_MIMEPOST) {
        curl_mime *m = integer_value(v) == 0 ? nullptr : mime_arg(v);
        rc = curl_easy_setopt(e, opt, m);
        if (rc == CURLE_OK) state.mime = m;
      } else {
        illegal_type();
      }
      break;
    default:  // functions and the data handed to them
      illegal_type();
  }
  check(rc);
  return KWO_GettmpLong(0);
}

// ---- PERFORM

// Bytes received into memory.
size_t memory_writer(char *data, size_t size, size_t count, void *user) {
  static_cast<std::string *>(user)->append(data, size * count);
  return size * count;
}

// The body received into memory. With a length announced by the server,
// the pieces go straight into a BYTE vector of that length (no copy of a
// large body); otherwise, or when more arrives than announced, they gather
// in a string.
struct Body {
  CURL *e;
  std::string bytes;             // the body when it is not in the vector
  KWO_VARIABLE *vec = nullptr;   // the temporary vector, or null
  char *data = nullptr;
  size_t size = 0, filled = 0;
  bool started = false;
  ~Body() {
    if (vec) KWO_Deltmp(vec);
  }
  // The body as a BYTE vector (a zero byte when empty); the caller owns it.
  KWO_VARIABLE *take() {
    if (vec && filled == size) {
      KWO_VARIABLE *t = vec;
      vec = nullptr;
      return t;
    }
    if (vec) bytes.assign(data, filled);  // a transfer cut short
    return byte_vector(bytes);
  }
  bool empty() const { return vec ? filled == 0 : bytes.empty(); }
};
size_t body_writer(char *piece, size_t size, size_t count, void *user) {
  auto *b = static_cast<Body *>(user);
  const size_t n = size * count;
  if (!b->started) {
    b->started = true;
    curl_off_t len = -1;
    // At most 16 GiB is taken on the server's word.
    if (curl_easy_getinfo(b->e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len > 0 &&
        len <= (curl_off_t{1} << 34)) {
      try {
        KWO_MEMINT m = static_cast<KWO_MEMINT>(len);
        b->data = KWO_MakeTempArray(TYP_BYTE, 1, &m, KWO_ARR_INI_NOP, &b->vec);
        b->size = static_cast<size_t>(len);
      } catch (...) {
        b->vec = nullptr;  // no room: the string grows as the body comes
      }
    }
  }
  if (b->vec && b->filled + n <= b->size) {
    std::memcpy(b->data + b->filled, piece, n);
    b->filled += n;
    return n;
  }
  if (b->vec) {  // longer than announced
    b->bytes.assign(b->data, b->filled);
    KWO_Deltmp(b->vec);
    b->vec = nullptr;
  }
  b->bytes.append(piece, n);
  return n;
}

// Bytes received into the open file; a short write makes libcurl stop with
// a write error.
size_t file_writer(char *data, size_t size, size_t count, void *user) {
  return std::fwrite(data, 1, size * count, static_cast<FILE *>(user));
}

struct Progress {
  KWO_IDENT *name = nullptr;
  KWO_VARIABLE *data = nullptr;
  PROBLK *routine = nullptr;
  std::exception_ptr error;  // a language error raised inside the callback
};

// The language callback's verdict: continue unless it returns 0. An error
// inside it aborts the transfer; it is raised again once libcurl returns.
int progress_fn(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto *p = static_cast<Progress *>(user);
  if (!p->name) return CURL_PROGRESSFUNC_CONTINUE;
  if (p->error) return 1;
  try {
    struct Args {
      KWO_VARIABLE *v[5] = {};
      KWO_VARIABLE *res = nullptr;
      ~Args() {
        for (int i = 0; i < 4; ++i)
          if (v[i]) KWO_Deltmp(v[i]);
        if (res && (res->flags & VAR_TEMPORARY)) KWO_Deltmp(res);
      }
    } a;
    const curl_off_t counts[4] = {dltotal, dlnow, ultotal, ulnow};
    for (int i = 0; i < 4; ++i) a.v[i] = KWO_GettmpLong64(counts[i]);
    a.v[4] = p->data;
    KWO_CALL_RECORD rec{};
    rec.is_function = 1;
    rec.argc = p->data ? 5 : 4;
    rec.name = p->name;
    rec.routine = p->routine;
    rec.argv = a.v;
    KWO_InterpCallFromSysproc(&rec);
    p->routine = rec.routine;
    a.res = rec.result;
    if (!rec.result) return 42;
    return KWO_LongScalar(rec.result) != 0 ? CURL_PROGRESSFUNC_CONTINUE : 42;
  } catch (...) {
    p->error = std::current_exception();
    return 1;
  }
}

struct PerformKw {
  int kw_free;
  KWO_STRING filename;
};
KWO_KWDEF perform_kw[] = {
    {"FILENAME", TYP_STRING, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(PerformKw, filename)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};

// Takes back from the request everything that pointed into one PERFORM.
struct PerformOptions {
  CURL *e;
  bool progress;
  ~PerformOptions() {
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
    if (progress) {
      curl_easy_setopt(e, CURLOPT_STDERR, nullptr);
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, nullptr);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, nullptr);
    }
  }
};

KWO_VARIABLE *http_perform(int argc, KWO_VARIABLE *argv[], char *argk) {
  PerformKw kw{};
  KWO_VARIABLE *plain[5] = {};
  int n = KWO_KWProcessByOffset(argc, argv, argk, perform_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  CURL *e = idle_easy_arg(plain[0]);
  const std::string file =
      kw.filename.slen > 0 ? std::string(kw.filename.s, static_cast<size_t>(kw.filename.slen)) : std::string();
  Progress progress;
  if (n > 3 && plain[3]->type == TYP_STRING) {
    std::string name = first_text(plain[3]);
    progress.name = KWO_IdentHash(name.c_str(), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    if (n > 4) progress.data = plain[4];
  }
  std::unique_ptr<FILE, FileCloser> fp;
  if (!file.empty()) {
    fp.reset(std::fopen(file.c_str(), "wb"));
    if (!fp) fail2("Unable to open file for writing", file);
  }
  std::unique_ptr<FILE, FileCloser> devnull;
  if (progress.name) devnull.reset(std::fopen("/dev/null", "w"));
  Body body{e};
  std::string headers;
  char errbuf[CURL_ERROR_SIZE + 1] = {};
  CURLcode rc;
  bool closed_ok = true;
  {
    struct Busy {
      bool &flag;
      ~Busy() { flag = false; }
    } mark{g_easy[e].busy = true};
    PerformOptions undo{e, progress.name != nullptr};
    if (!g_easy[e].user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    if (progress.name) {
      // libcurl draws its own meter on the standard error whenever the
      // progress calls are on; the session's terminal is kept clear of it
      // unless the caller asked for libcurl's verbose output.
      if (!g_easy[e].verbose && devnull) curl_easy_setopt(e, CURLOPT_STDERR, devnull.get());
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_fn);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &progress);
    }
    if (fp) {
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, file_writer);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, fp.get());
    } else {
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, body_writer);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, memory_writer);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    rc = curl_easy_perform(e);
    if (fp) closed_ok = std::fclose(fp.release()) == 0;
  }
  if (progress.error) std::rethrow_exception(progress.error);
  if (rc == CURLE_OK && !closed_ok) rc = CURLE_WRITE_ERROR;

  if (!file.empty()) KWO_VarCopy(KWO_StrToSTRING(file.c_str()), plain[1]);
  else if (!body.empty()) KWO_VarCopy(body.take(), plain[1]);
  else KWO_VarCopy(byte_vector(errbuf), plain[1]);
  KWO_VarCopy(byte_vector(headers), plain[2]);
  // A transfer that failed is reported as failed even when a status line
  // arrived before the failure.
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  return KWO_GettmpLong(rc != CURLE_OK || code == 0 ? static_cast<KWO_LONG>(rc) : static_cast<KWO_LONG>(code));
}

KWO_VARIABLE *http_getinfo(int, KWO_VARIABLE *argv[], char *) {
  CURL *e = easy_arg(argv[0]);
  const KWO_LONG item = KWO_LongScalar(argv[1]);
  const char *bad = "Unable to convert info to KWO variable";
  if (item <= 0 || item > (CURLINFO_OFF_T | 0xFFFFF)) fail(bad);  // beyond every kind of item
  const auto info = static_cast<CURLINFO>(item);
  switch ((item >> 20) & 0xF) {
    case 1: {
      const char *t = nullptr;
      if (curl_easy_getinfo(e, info, &t) != CURLE_OK) fail(bad);
      return KWO_StrToSTRING(t ? t : "");
    }
    case 2: {
      long v = 0;
      if (curl_easy_getinfo(e, info, &v) != CURLE_OK) fail(bad);
      return KWO_GettmpLong64(v);
    }
    case 3: {
      double v = 0;
      if (curl_easy_getinfo(e, info, &v) != CURLE_OK) fail(bad);
      return KWO_GettmpDouble(v);
    }
    case 6: {
      curl_off_t v = 0;
      if (curl_easy_getinfo(e, info, &v) != CURLE_OK) fail(bad);
      return KWO_GettmpLong64(v);
    }
    case 4:
      if (info == CURLINFO_CERTINFO) {
        curl_certinfo *ci = nullptr;
        if (curl_easy_getinfo(e, info, &ci) != CURLE_OK) fail(bad);
        std::vector<std::string> certs;
        for (int i = 0; ci && i < ci->num_of_certs; ++i) {
          std::string c;
          for (curl_slist *l = ci->certinfo[i]; l; l = l->next) c += std::string(l->data) + "\n";
          certs.push_back(c);
        }
        return string_vector(certs);
      }
      if (info == CURLINFO_COOKIELIST) {
        curl_slist *l = nullptr;
        if (curl_easy_getinfo(e, info, &l) != CURLE_OK) fail(bad);
        std::vector<std::string> lines;
        for (curl_slist *p = l; p; p = p->next) lines.emplace_back(p->data);
        curl_slist_free_all(l);
        return string_vector(lines);
      }
      fail(bad);
    default:
      fail(bad);
  }
}

// ---- MIME and lists

KWO_VARIABLE *http_mime_init(int, KWO_VARIABLE *argv[], char *) {
  curl_mime *m = curl_mime_init(easy_arg(argv[0]));
  if (!m) fail("Unable to create the multipart body");
  g_mime[m];
  return handle_result(m);
}

KWO_VARIABLE *http_mime_addpart(int, KWO_VARIABLE *argv[], char *) {
  curl_mime *m = idle_mime_arg(argv[0]);
  curl_mimepart *p = curl_mime_addpart(m);
  if (!p) fail("Unable to add a part to the multipart body");
  g_mime[m].push_back(p);
  g_parts.insert(p);
  return handle_result(p);
}

void http_mime_free(int, KWO_VARIABLE *argv[], char *) {
  curl_mime *m = idle_mime_arg(argv[0]);
  // A request still pointing at the body lets go of it first.
  for (auto &entry : g_easy)
    if (entry.second.mime == m) {
      curl_easy_setopt(entry.first, CURLOPT_MIMEPOST, nullptr);
      entry.second.mime = nullptr;
    }
  for (curl_mimepart *p : g_mime[m]) g_parts.erase(p);
  g_mime.erase(m);
  curl_mime_free(m);
}

KWO_VARIABLE *mime_text(KWO_VARIABLE *argv[], CURLcode (*fn)(curl_mimepart *, const char *)) {
  curl_mimepart *p = idle_part_arg(argv[0]);
  std::string t = first_text(argv[1]);
  return KWO_GettmpLong(static_cast<KWO_LONG>(fn(p, t.c_str())));
}
KWO_VARIABLE *http_mime_name(int, KWO_VARIABLE *argv[], char *) { return mime_text(argv, curl_mime_name); }
KWO_VARIABLE *http_mime_type(int, KWO_VARIABLE *argv[], char *) { return mime_text(argv, curl_mime_type); }
KWO_VARIABLE *http_mime_filedata(int, KWO_VARIABLE *argv[], char *) { return mime_text(argv, curl_mime_filedata); }

KWO_VARIABLE *http_mime_data(int, KWO_VARIABLE *argv[], char *) {
  curl_mimepart *p = idle_part_arg(argv[0]);
  KWO_VARIABLE *v = argv[1];
  std::string d;
  if (v->type == TYP_STRING) d = first_text(v);
  else if (v->type == TYP_BYTE) d = bytes_of(v);
  else fail("Illegal type for multipart data");
  return KWO_GettmpLong(static_cast<KWO_LONG>(curl_mime_data(p, d.data(), d.size())));
}

KWO_VARIABLE *http_mime_headers(int, KWO_VARIABLE *argv[], char *) {
  curl_mimepart *p = idle_part_arg(argv[0]);
  curl_slist *l = list_arg(argv[1]);
  CURLcode rc = curl_mime_headers(p, l, 1);
  // The part owns the list now: the caller's handle is no longer theirs to free.
  if (rc == CURLE_OK && l) g_lists.erase(l);
  return KWO_GettmpLong(static_cast<KWO_LONG>(rc));
}

KWO_VARIABLE *http_slist_append(int, KWO_VARIABLE *argv[], char *) {
  curl_slist *l = list_arg(argv[0]);
  std::string t = first_text(argv[1]);
  curl_slist *r = curl_slist_append(l, t.c_str());
  if (!r) fail("Unknown error in HTTPREQUEST_SLIST_APPEND");
  g_lists.insert(r);
  return handle_result(r);
}

void http_slist_freeall(int, KWO_VARIABLE *argv[], char *) {
  curl_slist *l = list_arg(argv[0]);
  if (!l) return;
  g_lists.erase(l);
  curl_slist_free_all(l);
}

// ---- escaping

constexpr size_t kEscapePiece = 7999984;

std::string escape(const std::string &in) {
  std::string out;
  for (size_t at = 0; at < in.size(); at += kEscapePiece) {
    size_t len = std::min(kEscapePiece, in.size() - at);
    char *x = curl_easy_escape(nullptr, in.data() + at, static_cast<int>(len));
    if (!x) fail("Unable to escape the text");
    out += x;
    curl_free(x);
  }
  return out;
}

KWO_VARIABLE *http_escape(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *v = argv[0];
  no_file(v);
  if (v->type == TYP_BYTE) return KWO_StrToSTRING(escape(bytes_of(v)).c_str());
  KWO_VARIABLE *s = KWO_VarTypeConvert(v, TYP_STRING);
  std::vector<std::string> t = texts(s);
  if (s != v) KWO_Deltmp(s);
  for (std::string &x : t) x = escape(x);
  return string_result(t, v);
}

std::string unescape(const std::string &in) {
  if (in.empty()) return in;
  int n = 0;
  char *d = curl_easy_unescape(nullptr, in.data(), static_cast<int>(in.size()), &n);
  if (!d) fail("Unable to unescape the text");
  std::string r(d, static_cast<size_t>(n));
  curl_free(d);
  return r;
}

KWO_VARIABLE *http_unescape(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *v = argv[0];
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (argc > 1 && KWO_LongScalar(argv[1]) != 0) return byte_vector(unescape(first_text(v)));
  std::vector<std::string> t = texts(v);
  for (std::string &x : t) {
    x = unescape(x);
    x.resize(std::strlen(x.c_str()));  // a decoded zero byte ends the text
  }
  return string_result(t, v);
}

// ---- tables

int start() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    KWO_MessageFromBlock(g_block, 0, MSG_RET, "Unable to start libcurl");
    return 0;
  }
  return 1;
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 functions[] = {
    {FN(http_escape), "HTTPREQUEST_ESCAPE", 1, 1, 0, nullptr},
    {FN(http_getinfo), "HTTPREQUEST_GETINFO", 2, 2, 0, nullptr},
    {FN(http_init), "HTTPREQUEST_INIT", 0, 0, 0, nullptr},
    {FN(http_mime_addpart), "HTTPREQUEST_MIME_ADDPART", 1, 1, 0, nullptr},
    {FN(http_mime_data), "HTTPREQUEST_MIME_DATA", 2, 2, 0, nullptr},
    {FN(http_mime_filedata), "HTTPREQUEST_MIME_FILEDATA", 2, 2, 0, nullptr},
    {FN(http_mime_headers), "HTTPREQUEST_MIME_HEADERS", 2, 2, 0, nullptr},
    {FN(http_mime_init), "HTTPREQUEST_MIME_INIT", 1, 1, 0, nullptr},
    {FN(http_mime_name), "HTTPREQUEST_MIME_NAME", 2, 2, 0, nullptr},
    {FN(http_mime_type), "HTTPREQUEST_MIME_TYPE", 2, 2, 0, nullptr},
    {FN(http_perform), "HTTPREQUEST_PERFORM", 3, 5, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(http_setopt), "HTTPREQUEST_SETOPT", 3, 3, 0, nullptr},
    {FN(http_slist_append), "HTTPREQUEST_SLIST_APPEND", 2, 2, 0, nullptr},
    {FN(http_unescape), "HTTPREQUEST_UNESCAPE", 1, 2, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(http_cleanup), "HTTPREQUEST_CLEANUP", 1, 1, 0, nullptr},
    {FN(http_mime_free), "HTTPREQUEST_MIME_FREE", 1, 1, 0, nullptr},
    {FN(http_reset), "HTTPREQUEST_RESET", 1, 1, 0, nullptr},
    {FN(http_slist_freeall), "HTTPREQUEST_SLIST_FREEALL", 1, 1, 0, nullptr},
};
#undef FN

const kwo_module::Spec spec{nullptr,    0,
                            nullptr,    "KWO_HTTPREQUEST",
                            messages,   KWO_MODULE_COUNT(messages),
                            &g_block,   start,
                            functions,  KWO_MODULE_COUNT(functions),
                            procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
