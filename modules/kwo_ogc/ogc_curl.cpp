// HTTP GET over the module's shared libcurl easy handle (see ogc_curl.h).
#include "ogc_curl.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kwo_ogc {

namespace {

// One easy handle serves all CCurl objects and stays allocated once made. libcurl forbids using an
// easy handle from two threads at once, so transfers must run one after another, even when they
// belong to different objects.
CURL *g_handle = nullptr;

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
  // negative, hence the cast to unsigned char first.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text made up only of the given characters comes back empty.
std::string rtrim(std::string s, const char *chars) {
  size_t e = s.find_last_not_of(chars);
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

bool file_exists(const std::string &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

// A part of a built URL, with the characters that would cut or end the URL
// (a "#" starts a fragment that is never sent; control characters make the
// URL invalid) percent-encoded, so the server receives the whole text.
std::string escape_part(const std::string &s) {
  // "a#b" becomes "a%23b". A "%" is kept, so text that is already encoded is not encoded twice.
  // Spaces also pass here; CurlHttpGet turns them into "%20".
  return PercentEncode(s, [](unsigned char c) { return !(c == '#' || c < 0x20 || c == 0x7F); });
}

}  // namespace

// The keep function decides byte by byte, so a multi-byte UTF-8 character is tested and encoded
// one byte at a time.
std::string PercentEncode(const std::string &s, bool (*keep)(unsigned char)) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size());
  for (char ch : s) {
    // The shift and the mask below index the hex table. With a signed negative value the shift
    // would give a negative index; unsigned, both stay within 0 to 15, and 0x7F gives "%7F".
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      r += ch;
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

[[noreturn]] void ThrowA(const std::string &message) { throw CCurlException(message + "."); }
[[noreturn]] void ThrowB(const std::string &message, const std::string &value) {
  throw CCurlException(message + " " + value + ".");
}

bool EqualNoCase(const std::string &a, const std::string &b) { return a.size() == b.size() && lower(a) == lower(b); }

// Returns the position just past the match, not its start, so callers can read the value that
// follows at once: "content-type: " found at 0 gives 14. A start beyond the text gives npos.
size_t FindNoCase(const std::string &text, const std::string &name, size_t start) {
  if (start > text.size()) return std::string::npos;
  size_t i = lower(text).find(lower(name), start);
  return i == std::string::npos ? i : i + name.size();
}

// ---- construction

CCurl::CCurl() { CurlGlobalStart(); }

// The handle is left allocated because other objects share it. CurlCleanup resets it, so that no
// option or callback still points at this object once its memory is gone.
CCurl::~CCurl() {
  CurlCleanup();
  if (g_handle) {
    curl_easy_setopt(g_handle, CURLOPT_MAXCONNECTS, 0L);
    curl_easy_setopt(g_handle, CURLOPT_MAXCONNECTS, 5L);
  }
}

// Repeated calls are cheap: once the handle exists they return true. After a failure the handle
// stays null, so the next object tries again, and CurlHttpGet reports the missing handle. There is
// no lock, so the first object must not be built by two threads at once.
bool CCurl::CurlGlobalStart() {
  if (g_handle) return true;
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
  g_handle = curl_easy_init();
  return g_handle != nullptr;
}

// Empties the texts and the response state but keeps the scheme, ports, timeouts and the
// authentication, encoding and verify settings. With the callback name cleared, CurlNotify no
// longer calls the hook until a name is set again.
void CCurl::CurlCleanup() {
  if (g_handle) {
    // Nothing of this object may stay reachable from the shared handle.
    curl_easy_reset(g_handle);
  }
  // libcurl keeps only a pointer to the header list, so the list may be freed only after the reset
  // above has made the handle forget it.
  if (transfer_headers_) curl_slist_free_all(transfer_headers_);
  transfer_headers_ = nullptr;
  callback_function_.clear();
  headers_.clear();
  host_.clear();
  path_.clear();
  query_.clear();
  query_prefix_.clear();
  query_suffix_.clear();
  proxy_host_.clear();
  user_.clear();
  password_.clear();
  credentials_.clear();
  proxy_user_.clear();
  proxy_password_.clear();
  proxy_credentials_.clear();
  ca_file_.clear();
  response_file_.clear();
  CurlResetResponse();
}

// ---- setters

int CCurl::CurlSetPort(const std::string &t) {
  if (t.empty()) ThrowA("Error: CurlSetPort failed. Port Number can not be set to a null string.");
  port_ = t;
  // atoi gives 0 for text that does not start with a number, so "abc" ends in the exception below.
  // The text form is kept as well, because CurlBuildUrl puts it into the URL.
  int p = std::atoi(t.c_str());
  if (p <= 0) ThrowB("Error: CurlSetPort failed to convert port value from string to integer:", t);
  return p;
}

// The text is stored and converted again when CurlHttpGet sets up the proxy. Empty text converts
// to 0 and so throws too.
int CCurl::CurlSetProxyPort(const std::string &t) {
  proxy_port_ = t;
  int p = std::atoi(t.c_str());
  if (p <= 0) ThrowB("Error: CurlSetProxyPort failed to convert port value from string to integer:", t);
  return p;
}

namespace {
// An empty result means "no credentials" to CurlHttpGet. If either part is set the colon is
// written, so user "u" without a password gives "u:". Each setter joins again, so name and
// password can be set in either order.
std::string join_credentials(const std::string &u, const std::string &p) {
  return (u.empty() && p.empty()) ? std::string() : u + ":" + p;
}
}  // namespace

void CCurl::CurlSetUserName(const std::string &t) {
  user_ = t;
  credentials_ = join_credentials(user_, password_);
}
void CCurl::CurlSetPassword(const std::string &t) {
  password_ = t;
  credentials_ = join_credentials(user_, password_);
}
void CCurl::CurlSetProxyUserName(const std::string &t) {
  proxy_user_ = t;
  proxy_credentials_ = join_credentials(proxy_user_, proxy_password_);
}
void CCurl::CurlSetProxyPassword(const std::string &t) {
  proxy_password_ = t;
  proxy_credentials_ = join_credentials(proxy_user_, proxy_password_);
}
void CCurl::CurlSetAuthentication(int v) {
  // As an unsigned number -1 becomes very large, so one comparison rejects both negative values
  // and those above 3. The limit matters because CurlHttpGet uses the value as an index into a
  // table of four entries.
  if (static_cast<unsigned>(v) > 3) ThrowA("Error: Failed to set Authentictation. Value is not valid.");
  auth_ = v;
}
void CCurl::CurlSetProxyAuthentication(int v) {
  if (static_cast<unsigned>(v) > 3) ThrowA("Error: Failed to set ProxyAuthentictation. Value is not valid.");
  proxy_auth_ = v;
}
// CurlHttpGet reads this value: 0 asks for no compression, 1 for deflate and 2 for gzip.
void CCurl::CurlSetEncode(int v) {
  if (static_cast<unsigned>(v) > 3) ThrowA("Error: Failed to set Encode. Value is not valid.");
  encode_ = v;
}

// Counts leading spaces but stops at the last character, so for text that is not empty the result
// is a valid index: "  a" gives 2, and three spaces also give 2. Empty text gives 0.
int CCurl::CurlSkipBlanks(const std::string &t) {
  int n = 0;
  while (n + 1 < static_cast<int>(t.size()) && t[static_cast<size_t>(n)] == ' ') ++n;
  return n;
}

const std::string &CCurl::CurlUserAgent() {
  // Built once, on first use, from the libcurl loaded at run time. The version number holds one
  // part per byte, so 0x010203 gives "curl/1.2.3 KWO".
  static const std::string agent = [] {
    const curl_version_info_data *d = curl_version_info(CURLVERSION_NOW);
    unsigned v = d ? d->version_num : LIBCURL_VERSION_NUM;
    return "curl/" + std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff) + "." +
           std::to_string(v & 0xff) + " KWO";
  }();
  return agent;
}

// Without a hook or a callback name this does nothing and returns 1, meaning "go on". A 0 from the
// hook asks to cancel. Exceptions from the hook pass through, so code running inside libcurl must
// call GuardedNotify instead.
int CCurl::CurlNotify(const std::string &text, const CurlProgressInfo *progress) {
  if (!hook_ || callback_function_.empty()) return 1;
  int r = hook_(this, text, progress);
  if (r == 0) cancel_ = 1;
  return r;
}

// Used wherever libcurl may be on the call stack, since a C++ exception must not unwind through C
// code. The first exception is parked in pending_ and CurlHttpGet rethrows it after the transfer.
// From then on the hook is not called again; cancel_ is set anew each time because
// CurlResetResponse may have cleared it.
void CCurl::GuardedNotify(const std::string &text, const CurlProgressInfo *progress) {
  if (pending_) {
    cancel_ = 1;
    return;
  }
  try {
    CurlNotify(text, progress);
  } catch (...) {
    pending_ = std::current_exception();
    cancel_ = 1;
  }
}

// ---- URLs

void CCurl::CurlParseUrl(const std::string &url) {
  // Splits the URL at its separators: after the scheme, "user@host:8080/map?x=1" gives host
  // "host", port "8080" and path "map". The user part is skipped, and the text after the "?" is
  // not stored, so the query must be set separately before CurlBuildUrl.
  size_t colon = url.find(':');
  if (colon == std::string::npos)
    ThrowA("Error: url does not contain a : cannot locate scheme in url (typically http:)");
  if (url.compare(colon + 1, 2, "//") != 0) ThrowA("Error: url does not contain a // cannot locate a host in url");
  std::string scheme = url.substr(0, colon);
  size_t start = colon + 3;
  size_t slash = url.find('/', start);
  size_t at = url.find('@', start);
  // An "@" ends a user part only when it comes before the first slash; later ones belong to the
  // path or query. The slash is then searched again from the new start.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    start = at + 1;
    slash = url.find('/', start);
  }
  if (slash == std::string::npos) ThrowA("Error: url does not contain a / cannot locate a host in url");
  std::string hostport = url.substr(start, slash - start);
  if (scheme.size() > 2047 || hostport.size() > 255)
    ThrowA("Error: url part is too long");
  scheme_ = scheme;
  // "80" also stands for "no port given": CurlBuildUrl leaves it out, so an https URL without a
  // port is built without one and libcurl applies the default port of the scheme.
  port_ = "80";
  size_t pc = hostport.find(':');
  if (pc != std::string::npos) {
    host_ = hostport.substr(0, pc);
    CurlSetPort(hostport.substr(pc + 1));
  } else {
    host_ = hostport;
  }
  path_.clear();
  query_.clear();
  query_prefix_.clear();
  query_suffix_.clear();
  size_t q = url.find('?', slash + 1);
  if (q == std::string::npos) ThrowA("Error: url does not contain a ? cannot locate a path in url");
  if (q - slash - 1 > 2047) ThrowA("Error: url part is too long");
  path_ = url.substr(slash + 1, q - slash - 1);
}

// Needs scheme, host, path and query, and throws for the first one missing. Prefix and suffix are
// optional: prefix "a=1", query "b=2" and suffix "c=3" give "?a=1&b=2&c=3" after the path.
std::string CCurl::CurlBuildUrl() const {
  if (scheme_.empty()) ThrowA("Error: Request can not be processed until the Scheme property has been set");
  if (host_.empty()) ThrowA("Error: Request can not be processed until the Host property has been set");
  if (path_.empty()) ThrowA("Error: Request can not be processed until the Path property has been set");
  if (query_.empty()) ThrowA("Error: Request can not be processed until the Query property has been set");
  const std::string path = escape_part(path_);
  std::string base = (!port_.empty() && !EqualNoCase(port_, "80")) ? scheme_ + "://" + host_ + ":" + port_ + "/" + path
                                                                   : scheme_ + "://" + host_ + "/" + path;
  std::string r = base + "?";
  if (!query_prefix_.empty()) r += escape_part(query_prefix_) + "&";
  r += escape_part(query_);
  if (!query_suffix_.empty()) r += "&" + escape_part(query_suffix_);
  return r;
}

// ---- response

void CCurl::CurlResetResponse() {
  status_text_.clear();
  content_type_.clear();
  file_extension_.clear();
  transfer_encoding_.clear();
  status_code_ = header_bytes_ = chunked_ = header_complete_ = 0;
  std::memset(header_, 0, sizeof header_);
  // The pointer is only dropped here, not closed. An open file must go through CloseFile before
  // this method runs, or its stream would leak.
  out_ = nullptr;
  opened_ = false;
  error_buffer_[0] = 0;
  message_.clear();
  cancel_ = 0;
}

// May be called repeatedly: a cancel closes the file in the progress callback, and CurlHttpGet
// calls this again after the transfer.
void CCurl::CloseFile() {
  if (out_) std::fclose(out_);
  out_ = nullptr;
}

// Searches the stored header block, not the response file. Both positions lie past their tags, so
// the result starts after "<html>" and includes "</html>", cut to 511 characters.
std::string CCurl::CurlGetHtmlSnippet() const {
  std::string h(header_, static_cast<size_t>(header_bytes_));
  size_t a = FindNoCase(h, "<html>");
  if (a == std::string::npos) return "No HTML found";
  size_t b = FindNoCase(h, "</html>", a);
  if (b == std::string::npos) return "No HTML found";
  return h.substr(a, std::min<size_t>(b - a, 511));
}

std::string CCurl::CurlGetHttpErrorText() const {
  return "Error: Http Get did not succeed. Remote Host(" + host_ + "), Http ErrCode(" + std::to_string(status_code_) +
         "), Http Err(" + status_text_ + ") Http ErrMsg(" + CurlGetHtmlSnippet() + ")";
}

// "text/xml; charset=utf-8" gives "xml", and "image/x-png" gives "png" because the start moves
// past "/x-". Without a slash the extension stays empty and the file name is later left as it is.
void CCurl::CurlDeriveFileExtension() {
  size_t slash = content_type_.find('/');
  if (slash == std::string::npos) return;
  size_t start = slash + 1;
  size_t x = FindNoCase(content_type_, "/x-");
  if (x != std::string::npos) start = x;
  size_t end = content_type_.find(';', start);
  if (end == std::string::npos) end = content_type_.find(' ', start);
  if (end == std::string::npos) end = content_type_.size();
  if (end > start) file_extension_ = content_type_.substr(start, std::min<size_t>(end - start, 15));
}

namespace {
// The value of a header field written "name: " anywhere in the block, up to
// the next carriage return (at most 255 characters).
std::string header_value(const std::string &h, const char *name) {
  size_t i = FindNoCase(h, name);
  if (i == std::string::npos) return "";
  // The position is already past the name, so it marks the first character of the value. A value
  // whose line end was cut off by the header limit counts as absent.
  size_t cr = h.find('\r', i);
  if (cr == std::string::npos) return "";
  return h.substr(i, std::min<size_t>(cr - i, 255));
}
}  // namespace

void CCurl::CurlParseResponseHeader() {
  std::string h(header_, static_cast<size_t>(header_bytes_));
  if (h.compare(0, 4, "HTTP") != 0) {
    message_ = "Error: response invalid. response does not begin with HTTP.";
    GuardedNotify(message_, nullptr);
    return;
  }
  // From "HTTP/1.1 404 Not Found" come code 404 and text "Not Found". A status line that ends
  // after the code has no second blank once trimmed, so the text stays empty.
  std::string line = rtrim(h.substr(0, h.find('\n')), " \t\n\r\f\v");
  size_t b1 = line.find(' ');
  if (b1 != std::string::npos) {
    status_code_ = std::atoi(line.substr(b1 + 1, 3).c_str());
    size_t b2 = line.find(' ', b1 + 1);
    if (b2 != std::string::npos) status_text_ = line.substr(b2 + 1, line.find('\r', b2) - b2 - 1);
  }
  transfer_encoding_ = header_value(h, "transfer-encoding: ");
  // The flag only changes the progress text: a chunked answer does not announce its length, so no
  // expected total is shown.
  if (EqualNoCase(transfer_encoding_, "chunked")) chunked_ = 1;
  if (h.find("\r\n\r\n") == std::string::npos) {
    message_ = "Error: response invalid. could not find end of response header.";
    GuardedNotify(message_, nullptr);
    return;
  }
  content_type_ = header_value(h, "content-type: ");
  CurlDeriveFileExtension();
}

// A status in the 200 range leaves message_ alone. Others fill it, and CurlHttpGet puts that text
// into its final exception, so this must run before the status is judged there.
void CCurl::CurlReportHttpStatus() {
  if (status_code_ >= 200 && status_code_ <= 299) return;
  const char *cls = status_code_ >= 100 && status_code_ <= 199   ? "http: Informational Status."
                    : status_code_ >= 300 && status_code_ <= 399 ? "http: Redirection Status."
                    : status_code_ >= 400 && status_code_ <= 499 ? "http: Client Error."
                    : status_code_ >= 500 && status_code_ <= 599 ? "http: Server Error."
                                                                 : "http: Unknown Status.";
  message_ = std::string(cls) + " Remote Host(" + host_ + "), Http ErrCode(" + std::to_string(status_code_) +
             "), Http Err(" + status_text_ + ") Http ErrMsg(" + CurlGetHtmlSnippet() + ")";
  GuardedNotify(message_, nullptr);
}

// Runs when the first body bytes arrive, with the header block already collected. The header is
// parsed first because the content type decides the extension of the file name.
void CCurl::CurlOpenResponseFile() {
  CurlParseResponseHeader();
  CurlReportHttpStatus();
  if (!response_file_.empty() && !file_extension_.empty()) {
    size_t dot = response_file_.find_last_of('.');
    size_t slash = response_file_.find_last_of('/');
    // A dot counts only in the last path element, so "/a.b/out" has no extension. With "xml",
    // "out.dat" becomes "out.dat.xml", "out." becomes "out.xml" and "out.XML" stays.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      if (!EqualNoCase(response_file_.substr(dot + 1), file_extension_)) {
        if (response_file_.back() == '.') response_file_ += file_extension_;
        else response_file_ += "." + file_extension_;
      }
    } else {
      response_file_ += "." + file_extension_;
    }
  }
  // Set before the open is tried, so a failure is not retried with every chunk. The write callback
  // then finds no stream and returns 0, which makes libcurl end the transfer.
  opened_ = true;
  if (!response_file_.empty()) {
    // The mode given to open applies only to a file it creates. Removing an old one first ensures
    // that 0600 takes effect instead of the old permissions.
    unlink(response_file_.c_str());
    // A private file: the store holds answers of possibly authenticated services.
    int fd = ::open(response_file_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out_ = fdopen(fd, "w+b");
      // fdopen takes over the descriptor only on success, when fclose will close it; after a
      // failure it must be closed here.
      if (!out_) ::close(fd);
    }
  }
  if (!out_) {
    message_ = "Error: file open failed. file: (" + response_file_ + ")";
    GuardedNotify(message_, nullptr);
  }
}

// ---- libcurl callbacks: nothing may leave them but a return value.

struct CurlCallbacks {
  // libcurl delivers one header line per call, and the lines are joined in header_ until the blank
  // line. Returning anything other than the size offered makes libcurl abort.
  static size_t header(char *data, size_t size, size_t count, void *p) {
    auto *c = static_cast<CCurl *>(p);
    size_t n = size * count;
    try {
      // The previous block was complete, so this line starts another one, for example after a
      // redirect. The old answer's file and state are dropped so that only the latest answer
      // counts.
      if (c->header_complete_) {
        c->header_complete_ = 0;
        c->CloseFile();
        std::string keep = c->response_file_;
        c->CurlResetResponse();
        c->response_file_ = keep;
      }
      // A cancelled transfer still accepts the bytes, because a short return would look like a
      // write error. The progress callback does the stopping, which gives libcurl's "aborted by
      // callback" code.
      if (c->cancel_) return n;
      // At most 8191 bytes are kept. With 8000 stored and 300 arriving, 191 are copied and the
      // rest is dropped with a notice.
      size_t room = 8191 - static_cast<size_t>(c->header_bytes_);
      size_t take = n;
      if (static_cast<size_t>(c->header_bytes_) + n >= 8192) {
        take = room;
        c->GuardedNotify("http: Response Header truncated.", nullptr);
      }
      std::memcpy(c->header_ + c->header_bytes_, data, take);
      c->header_bytes_ += static_cast<int>(take);
      // The whole block is searched, not just the new line, because the four end characters are
      // spread over two calls: the last field's line end and the blank line.
      if (std::string(c->header_, static_cast<size_t>(c->header_bytes_)).find("\r\n\r\n") != std::string::npos)
        c->header_complete_ = 1;
    } catch (...) {
      if (!c->pending_) c->pending_ = std::current_exception();
      return 0;
    }
    return n;
  }

  static size_t write(char *data, size_t size, size_t count, void *p) {
    auto *c = static_cast<CCurl *>(p);
    try {
      if (c->cancel_) return size * count;
      // The file is opened by the first body chunk, so an answer without a body creates none;
      // CurlHttpGet then parses the header itself.
      if (!c->opened_) c->CurlOpenResponseFile();
      if (!c->out_) return 0;
      size_t w = std::fwrite(data, size, count, c->out_);
      if (w < count) {
        c->message_ = "Error: Failed to write the data into file, (" + c->response_file_ + ")";
        c->GuardedNotify(c->message_, nullptr);
      }
      // A count below the one offered, as on a full disk, makes libcurl stop with a write error,
      // and CurlHttpGet then removes the partial file.
      return w * size;
    } catch (...) {
      if (!c->pending_) c->pending_ = std::current_exception();
      return 0;
    }
  }

  // libcurl calls this regularly, even while no data flows, so this is where a cancel takes
  // effect. Returning 1 ends the transfer; without a hook only the cancel flag is checked.
  static int progress(void *p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto *c = static_cast<CCurl *>(p);
    if (!c->hook_ || c->callback_function_.empty()) {
      if (!c->cancel_) return 0;
      c->CloseFile();
      return 1;
    }
    try {
      char text[256];
      if (c->chunked_)
        std::snprintf(text, sizeof text, "Http: get: received (%.0f)", static_cast<double>(dlnow));
      else
        std::snprintf(text, sizeof text, "Http: get: received (%.0f), total expected (%.0f)",
                      static_cast<double>(dlnow), static_cast<double>(dltotal));
      CurlProgressInfo info;
      info.dltotal = static_cast<double>(dltotal);
      info.dlnow = static_cast<double>(dlnow);
      info.ultotal = static_cast<double>(ultotal);
      info.ulnow = static_cast<double>(ulnow);
      c->GuardedNotify(text, &info);
    } catch (...) {
      if (!c->pending_) c->pending_ = std::current_exception();
      c->cancel_ = 1;
    }
    if (c->cancel_) {
      c->CloseFile();
      return 1;
    }
    return 0;
  }

  static int debug(CURL *, curl_infotype type, char *data, size_t size, void *p) {
    auto *c = static_cast<CCurl *>(p);
    const char *label = type == CURLINFO_TEXT ? "Info:      "
                        : type == CURLINFO_HEADER_IN ? "Header In: "
                        : type == CURLINFO_HEADER_OUT ? "Header Out:"
                                                      : nullptr;
    // Body and TLS data are not reported, only libcurl's own messages and the headers in both
    // directions.
    if (!label) return 0;
    try {
      // The data is not null-terminated, so its length must be passed along.
      std::string text(data, std::min<size_t>(size, 511));
      // Credentials never reach the callback: the values of the two
      // authorization headers are replaced.
      for (const char *name : {"authorization: ", "proxy-authorization: "}) {
        size_t from = 0;
        for (;;) {
          size_t i = FindNoCase(text, name, from);
          if (i == std::string::npos) break;
          // "authorization: " also matches inside "proxy-authorization: ". A match preceded by "-"
          // is passed over here and handled in the second round, under the longer name.
          if (i >= std::strlen(name) + 1 && name[0] == 'a' && std::tolower(static_cast<unsigned char>(text[i - std::strlen(name) - 1])) == '-') {
            from = i;
            continue;
          }
          size_t e = text.find_first_of("\r\n", i);
          if (e == std::string::npos) e = text.size();
          text.replace(i, e - i, "<hidden>");
          // 8 is the length of "<hidden>", so the search resumes after the replacement and moves
          // forward each time.
          from = i + 8;
        }
      }
      text = rtrim(text, "\n\r ,");
      std::string msg = "Verbose: " + std::string(label) + "  " + text;
      if (size >= 512) msg += "..., message was truncated.";
      c->GuardedNotify(msg, nullptr);
    } catch (...) {
      if (!c->pending_) c->pending_ = std::current_exception();
      c->cancel_ = 1;
    }
    return 0;
  }
};

// ---- the GET

void CCurl::CurlHttpGet(const std::string &url_in) {
  // Tells the hook first, then throws, so this never returns normally. No transfer is running
  // here, so an exception from the hook may go straight to the caller.
  auto fail = [this](const std::string &m) {
    CurlNotify(m);
    ThrowA(m);
  };
  if (url_in.empty()) fail("Error: Url request is empty");
  if (response_file_.empty()) fail("Error: Http Filename for Get Response is not set");
  std::string url;
  url.reserve(url_in.size());
  for (char ch : url_in) {
    if (ch == ' ') url += "%20";
    else url += ch;
  }
  CURL *h = g_handle;
  if (!h) fail("Error: Http Get Request Failed. Error = no transfer handle, Curl Error Code = 2");
  // Clears the options left by the previous user of the handle but keeps its open connections, so
  // later requests to the same host can reuse them.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_USERAGENT, CurlUserAgent().c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
  // Statuses of 400 and above are not treated as transfer errors, so the error body still reaches
  // the file and the status is judged at the end.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(h, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is chosen by the server; this keeps it from leading to another protocol such as a
  // local file.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // libcurl checks the certificate's host name only with the value 2, so the flag cannot be passed
  // on as 1.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify_host_ ? 2L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, static_cast<long>(verify_peer_));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, 0L);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  std::string keep_file = response_file_;
  CurlResetResponse();
  pending_ = nullptr;
  // A named bundle that does not exist is not handed over: libcurl's own
  // default bundle applies then.
  if (file_exists(ca_file_)) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  // Progress reports are off by default, and without this line the progress callback, and with it
  // every cancel, would do nothing.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // Keeps libcurl from using signals for timeouts, which could disturb other threads of the
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_timeout_));
  if (verbose_) {
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlCallbacks::debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  }
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (!proxy_host_.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_host_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(std::atoi(proxy_port_.c_str())));
  }
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
  if (encode_ == 1) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "deflate");
  if (encode_ == 2) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (encode_ == 3) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // Indexed by the authentication settings, which their setters limit to 0 to 3. With both bits
  // set libcurl picks the strongest method the server offers, which can cost an extra request.
  static const long auth_bits[] = {0, CURLAUTH_BASIC, CURLAUTH_DIGEST, CURLAUTH_BASIC | CURLAUTH_DIGEST};
  if (!credentials_.empty() && auth_ != 0) {
    curl_easy_setopt(h, CURLOPT_USERPWD, credentials_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, auth_bits[auth_]);
  }
  if (!proxy_credentials_.empty() && proxy_auth_ != 0) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, proxy_credentials_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, auth_bits[proxy_auth_]);
  }
  // The list of the previous GET. The reset above has already detached it from the handle.
  if (transfer_headers_) curl_slist_free_all(transfer_headers_);
  transfer_headers_ = nullptr;
  for (const std::string &text : headers_) {
    // A line break inside an element would end the header block early (the
    // rest could be read as a request of its own): each line goes as a
    // header of its own. An empty line is no header.
    size_t from = 0;
    // "A: 1", a CR LF pair and "B: 2" give two headers; the empty piece between CR and LF is
    // skipped. At the end of the text the position becomes size + 1, which ends the loop.
    while (from <= text.size()) {
      size_t to = text.find_first_of("\r\n", from);
      if (to == std::string::npos) to = text.size();
      if (to > from) {
        curl_slist *n = curl_slist_append(transfer_headers_, text.substr(from, to - from).c_str());
        // libcurl copies the text. On failure it returns null and leaves the old list intact, so
        // the old pointer is kept and only this header is missing.
        if (n) transfer_headers_ = n;
      }
      from = to + 1;
    }
  }
  if (transfer_headers_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer_headers_);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Large reads: the body goes to the file in few writes.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
  response_file_ = keep_file;

  CURLcode rc = curl_easy_perform(h);

  // Extra headers apply to one request and must be set again before the next.
  headers_.clear();
  // Nothing of this object stays reachable from the shared handle.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // Must be read before CloseFile sets the stream to null.
  bool had_file = opened_ && out_;
  CloseFile();
  // Without a file the name is cleared, so afterwards a non-empty name means a file was opened.
  // The next GET then needs a new name, as an empty one is refused.
  if (!opened_) response_file_.clear();
  // Checked before the general error branch, because an exception in the header or write callback
  // reaches libcurl as a write error and would otherwise be reported as one.
  if (pending_ || rc == CURLE_ABORTED_BY_CALLBACK) {
    // A cancelled or failed callback leaves no partial answer behind.
    status_code_ = rc;
    if (!response_file_.empty()) unlink(response_file_.c_str());
    response_file_.clear();
    if (pending_) {
      std::exception_ptr e = pending_;
      pending_ = nullptr;
      std::rethrow_exception(e);
    }
    CurlNotify("Cancel Request Detected...Operation Cancelled.");
    ThrowA("Cancel request detected...Operation canceled");
  }
  if (rc != CURLE_OK) {
    status_code_ = rc;
    // The error buffer usually says more than the general text for the code, which is used only
    // when the buffer is empty.
    std::string m = "Error: Http Get Request Failed. Error = " + std::string(error_buffer_[0] ? error_buffer_ : curl_easy_strerror(rc)) +
                    ", Curl Error Code = " + std::to_string(static_cast<int>(rc)) + ".";
    m = m.substr(0, 511);
    CurlNotify(m);
    if (!response_file_.empty()) unlink(response_file_.c_str());
    response_file_.clear();
    ThrowA(m);
  }
  // The answer had no body, so the write callback never parsed the header. The notifications here
  // are guarded too, hence the second check for a parked exception.
  if (!opened_ && header_bytes_ > 0) {
    CurlParseResponseHeader();
    CurlReportHttpStatus();
    if (pending_) {
      std::exception_ptr e = pending_;
      pending_ = nullptr;
      std::rethrow_exception(e);
    }
  }
  if (status_code_ >= 200 && status_code_ <= 299) return;
  // After an HTTP error the file is kept, unlike after a failed transfer, so the caller can read
  // the server's error text in it.
  if (had_file) CurlNotify("http: Error: Http Get Request Failed. see file: (" + response_file_ + ")");
  ThrowB("Error: Http Get Request Failed. Error =", message_);
}

}  // namespace kwo_ogc
