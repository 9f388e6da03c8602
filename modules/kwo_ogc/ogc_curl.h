// The transfer layer of the OGC module: one HTTP GET at a time over the
// module's one libcurl easy handle, the body written to a file, the response
// header kept and parsed here, every failure thrown as a CCurlException and
// every notice sent through the object's status hook.
#ifndef KWO_OGC_CURL_H
#define KWO_OGC_CURL_H

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

struct curl_slist;

namespace kwo_ogc {

// The one exception of the module's native code: a text of at most 1023
// characters.
class CCurlException {
 public:
  explicit CCurlException(const std::string &text) : text_(text.substr(0, 1023)) {}
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// Form A: the message followed by "."; form B: message, blank, value, ".".
[[noreturn]] void ThrowA(const std::string &message);
[[noreturn]] void ThrowB(const std::string &message, const std::string &value);

struct CurlProgressInfo {
  int32_t flag = 1;
  double dltotal = 0, dlnow = 0, ultotal = 0, ulnow = 0;
};

class CCurl;
// The status hook: (object, status text, progress record or null); 0 asks to cancel.
typedef int (*CurlStatusHook)(CCurl *self, const std::string &text, const CurlProgressInfo *progress);

// Case-insensitive helpers shared by the module.
bool EqualNoCase(const std::string &a, const std::string &b);
// Index just past the first case-insensitive occurrence of name in text at or
// after start, or std::string::npos.
size_t FindNoCase(const std::string &text, const std::string &name, size_t start = 0);

class CCurl {
 public:
  CCurl();
  virtual ~CCurl();
  CCurl(const CCurl &) = delete;
  CCurl &operator=(const CCurl &) = delete;

  static bool CurlGlobalStart();
  void CurlCleanup();

  // Setters.
  void CurlSetScheme(const std::string &t) { scheme_ = t; }
  void CurlSetHost(const std::string &t) { host_ = t; }
  void CurlSetPath(const std::string &t) { path_ = t; }
  void CurlSetQuery(const std::string &t) { query_ = t; }
  void CurlSetQueryPrefix(const std::string &t) { query_prefix_ = t; }
  void CurlSetQuerySuffix(const std::string &t) { query_suffix_ = t; }
  void CurlSetProxyHost(const std::string &t) { proxy_host_ = t; }
  void CurlSetCaFile(const std::string &t) { ca_file_ = t; }
  void CurlSetCallbackFunction(const std::string &t) { callback_function_ = t; }
  void CurlSetResponseFile(const std::string &t) { response_file_ = t; }
  void CurlSetFileExtension(const std::string &t) { file_extension_ = t.substr(0, 15); }
  int CurlSetPort(const std::string &t);
  int CurlSetProxyPort(const std::string &t);
  void CurlSetUserName(const std::string &t);
  void CurlSetPassword(const std::string &t);
  void CurlSetProxyUserName(const std::string &t);
  void CurlSetProxyPassword(const std::string &t);
  void CurlSetAuthentication(int v);
  void CurlSetProxyAuthentication(int v);
  void CurlSetEncode(int v);
  int CurlSetTimeout(int v) { return timeout_ = v < 1 ? 1 : v; }
  int CurlSetConnectTimeout(int v) { return connect_timeout_ = v < 1 ? 1 : v; }
  void CurlSetVerbose(int v) { verbose_ = v > 1 ? 1 : v; }
  void CurlSetSslVerifyPeer(int v) { verify_peer_ = v ? 1 : 0; }
  void CurlSetSslVerifyHost(int v) { verify_host_ = v ? 1 : 0; }
  void CurlSetCallbackData(uint32_t id) { callback_data_ = id; }
  void CurlSetStatusHook(CurlStatusHook h) { hook_ = h; }
  void CurlAddHeader(const std::string &line) { headers_.push_back(line); }
  void CurlClearHeaders() { headers_.clear(); }

  // Getters.
  const std::string &scheme() const { return scheme_; }
  const std::string &host() const { return host_; }
  const std::string &port() const { return port_; }
  const std::string &path() const { return path_; }
  const std::string &query_prefix() const { return query_prefix_; }
  const std::string &query_suffix() const { return query_suffix_; }
  const std::string &proxy_host() const { return proxy_host_; }
  const std::string &proxy_port() const { return proxy_port_; }
  const std::string &user_name() const { return user_; }
  const std::string &proxy_user_name() const { return proxy_user_; }
  int authentication() const { return auth_; }
  int proxy_authentication() const { return proxy_auth_; }
  int encode() const { return encode_; }
  int timeout() const { return timeout_; }
  int connect_timeout() const { return connect_timeout_; }
  int verbose() const { return verbose_; }
  int verify_peer() const { return verify_peer_; }
  int verify_host() const { return verify_host_; }
  const std::string &ca_file() const { return ca_file_; }
  const std::string &callback_function() const { return callback_function_; }
  uint32_t callback_data() const { return callback_data_; }
  const std::vector<std::string> &headers() const { return headers_; }
  const std::string &CurlGetResponseFile() const { return response_file_; }
  const std::string &content_type() const { return content_type_; }
  const std::string &file_extension() const { return file_extension_; }
  std::string response_header() const { return std::string(header_, header_bytes_); }
  int status_code() const { return status_code_; }

  static int CurlSkipBlanks(const std::string &t);
  static const std::string &CurlUserAgent();

  void CurlParseUrl(const std::string &url);
  std::string CurlBuildUrl() const;
  void CurlHttpGet(const std::string &url);
  std::string CurlGetHttpErrorText() const;
  std::string CurlGetHtmlSnippet() const;

  // Sends a text to the status hook; a 0 result sets cancel.
  int CurlNotify(const std::string &text, const CurlProgressInfo *progress = nullptr);

 protected:
  virtual void CurlDeriveFileExtension();

 private:
  friend struct CurlCallbacks;
  void CurlResetResponse();
  void CurlParseResponseHeader();
  void CurlReportHttpStatus();
  void CurlOpenResponseFile();
  void CloseFile();
  // A hook call from inside a libcurl callback: an exception is kept for the
  // caller of curl_easy_perform and cancels the transfer.
  void GuardedNotify(const std::string &text, const CurlProgressInfo *progress);

  CurlStatusHook hook_ = nullptr;
  std::string callback_function_;
  uint32_t callback_data_ = 0;
  std::vector<std::string> headers_;
  ::curl_slist *transfer_headers_ = nullptr;
  std::string scheme_ = "http", host_, port_ = "80", path_, query_prefix_, query_, query_suffix_;
  std::string proxy_host_, proxy_port_ = "80";
  std::string user_, password_, credentials_;
  int auth_ = 3;
  std::string proxy_user_, proxy_password_, proxy_credentials_;
  int proxy_auth_ = 3;
  int encode_ = 0;
  std::string ca_file_;
  int verify_peer_ = 1, verify_host_ = 1;
  std::string response_file_, status_text_, content_type_, file_extension_, transfer_encoding_;
  char header_[8192] = {};
  int status_code_ = 0, header_bytes_ = 0, chunked_ = 0, header_complete_ = 0;
  int connect_timeout_ = 180, timeout_ = 1800;
  char error_buffer_[257] = {};
  std::string message_;
  FILE *out_ = nullptr;
  bool opened_ = false;
  int verbose_ = 0;
  int cancel_ = 0;
  std::exception_ptr pending_;
};

// Text s with every byte that keep refuses written as %XX.
std::string PercentEncode(const std::string &s, bool (*keep)(unsigned char));

}  // namespace kwo_ogc

#endif
