// Text helpers of the back end: URLs the host typed, escaping for scripts and
// pages, net error names, download names and directories.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

namespace kwo_browser {

// Letters, digits and the four marks - . _ ~ pass unchanged, and other bytes become a percent sign
// with two uppercase hex digits. keep_slash is for paths, whose separators have to stay readable
// as such.
std::string PercentEncode(const std::string &s, bool keep_slash) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // At worst each byte becomes three characters, so the string never has to grow again in the
  // loop.
  out.reserve(s.size() * 3);
  // The unsigned type matters: a negative char would be invalid for isalnum and would index hex
  // out of range. Text in UTF-8 is encoded byte by byte, so the bytes C3 A9 become %C3%A9.
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half comes first. For the number sign, 0x23, c >> 4 is 2 and c & 15 is 3, which
      // gives %23.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Each input character is looked at once and the output is not read again, so the ampersand of an
// inserted entity is not escaped a second time. Both kinds of quote are covered, so the result
// also fits inside a quoted attribute.
std::string HtmlEscape(const std::string &s) {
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

// Percent-encoded, so "#" and "%" in the page stay part of it.
std::string DataURL(const std::string &mime, const std::string &text) {
  // Slashes are encoded as well, since the page is data and not a path: </p> becomes %3C%2Fp%3E.
  // The mime text goes in unchanged and must already be valid in a URL.
  return "data:" + mime + "," + PercentEncode(text, false);
}

// The order of the tests decides what the text means: null or empty gives an empty page, a leading
// < gives markup, the name of an existing entry gives a file URL, and the rest is returned as it
// came.
std::string MakeURL(const char *text) {
  std::string t = text ? text : "";
  // The substitute begins with <, so the next line turns it into a data URL like any other markup.
  if (t.empty()) t = "<html></html>";
  // Because this comes before the lookup on disk, text beginning with < is taken as a page even if
  // a file has that name.
  if (t[0] == '<') return DataURL("text/html", t);
  struct stat st;
  // stat follows links and succeeds for directories too, so these also become file URLs. Relative
  // names are looked up from the current directory, so the answer for the same text can change
  // with it.
  if (stat(t.c_str(), &st) == 0) {
    std::string abs = t;
    // A file URL needs an absolute path, so page.html with /tmp as the current directory becomes
    // /tmp/page.html.
    if (t[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/" + t;
    }
    // The two slashes here and the one that begins an absolute path make up the three of a file
    // URL without a host. Encoding keeps a # or ? in a file name from being read as the start of a
    // fragment or query.
    return "file://" + PercentEncode(abs, true);
  }
  // Nothing is encoded on this way out, so a URL that already contains %20 is not encoded twice.
  return t;
}

// Builds a call whose argument is a single-quoted script string. An apostrophe would end that
// string, a backslash would change the character after it, and a raw line break is not allowed
// inside it. Double quotes need no escape between single ones.
std::string NotifyScript(const std::string &text) {
  std::string s = "KWO.notifyJS('";
  for (char c : text) {
    switch (c) {
      case '\\': s += "\\\\"; break;
      case '\'': s += "\\'"; break;
      case '\r': s += "\\r"; break;
      case '\n': s += "\\n"; break;
      default: s += c;
    }
  }
  s += "');";
  return s;
}

// Both strings can carry markup, so both are escaped before they enter the page. The code keeps
// its sign, as in (-102).
std::string ErrorPage(const std::string &url, const std::string &text, int code) {
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + HtmlEscape(url) + " with error " +
         HtmlEscape(text) + " (" + std::to_string(code) + ").</h2></body></html>";
}

namespace {
// Names are stored without the net:: prefix, which NetErrorCode removes before it searches.
struct NetError { const char *name; int code; };
// The codes have gaps, for example -23 is followed by -25, so a code cannot be worked out from an
// entry's position. The search takes the first exact match, so a new entry may go anywhere as long
// as its name is not there yet.
const NetError kNetErrors[] = {
    {"ERR_IO_PENDING", -1}, {"ERR_FAILED", -2}, {"ERR_ABORTED", -3}, {"ERR_INVALID_ARGUMENT", -4},
    {"ERR_INVALID_HANDLE", -5}, {"ERR_FILE_NOT_FOUND", -6}, {"ERR_TIMED_OUT", -7}, {"ERR_FILE_TOO_BIG", -8},
    {"ERR_UNEXPECTED", -9}, {"ERR_ACCESS_DENIED", -10}, {"ERR_NOT_IMPLEMENTED", -11},
    {"ERR_INSUFFICIENT_RESOURCES", -12}, {"ERR_OUT_OF_MEMORY", -13}, {"ERR_UPLOAD_FILE_CHANGED", -14},
    {"ERR_SOCKET_NOT_CONNECTED", -15}, {"ERR_FILE_EXISTS", -16}, {"ERR_FILE_PATH_TOO_LONG", -17},
    {"ERR_FILE_NO_SPACE", -18}, {"ERR_FILE_VIRUS_INFECTED", -19}, {"ERR_BLOCKED_BY_CLIENT", -20},
    {"ERR_NETWORK_CHANGED", -21}, {"ERR_BLOCKED_BY_ADMINISTRATOR", -22}, {"ERR_SOCKET_IS_CONNECTED", -23},
    {"ERR_UPLOAD_STREAM_REWIND_NOT_SUPPORTED", -25}, {"ERR_CONTEXT_SHUT_DOWN", -26},
    {"ERR_BLOCKED_BY_RESPONSE", -27}, {"ERR_CLEARTEXT_NOT_PERMITTED", -29}, {"ERR_BLOCKED_BY_CSP", -30},
    {"ERR_H2_OR_QUIC_REQUIRED", -31}, {"ERR_BLOCKED_BY_ORB", -32}, {"ERR_NETWORK_ACCESS_REVOKED", -33},
    {"ERR_CONNECTION_CLOSED", -100}, {"ERR_CONNECTION_RESET", -101}, {"ERR_CONNECTION_REFUSED", -102},
    {"ERR_CONNECTION_ABORTED", -103}, {"ERR_CONNECTION_FAILED", -104}, {"ERR_NAME_NOT_RESOLVED", -105},
    {"ERR_INTERNET_DISCONNECTED", -106}, {"ERR_SSL_PROTOCOL_ERROR", -107}, {"ERR_ADDRESS_INVALID", -108},
    {"ERR_ADDRESS_UNREACHABLE", -109}, {"ERR_SSL_CLIENT_AUTH_CERT_NEEDED", -110},
    {"ERR_TUNNEL_CONNECTION_FAILED", -111}, {"ERR_NO_SSL_VERSIONS_ENABLED", -112},
    {"ERR_SSL_VERSION_OR_CIPHER_MISMATCH", -113}, {"ERR_SSL_RENEGOTIATION_REQUESTED", -114},
    {"ERR_PROXY_AUTH_UNSUPPORTED", -115}, {"ERR_BAD_SSL_CLIENT_AUTH_CERT", -117},
    {"ERR_CONNECTION_TIMED_OUT", -118}, {"ERR_HOST_RESOLVER_QUEUE_TOO_LARGE", -119},
    {"ERR_SOCKS_CONNECTION_FAILED", -120}, {"ERR_SOCKS_CONNECTION_HOST_UNREACHABLE", -121},
    {"ERR_ALPN_NEGOTIATION_FAILED", -122}, {"ERR_SSL_NO_RENEGOTIATION", -123},
    {"ERR_WINSOCK_UNEXPECTED_WRITTEN_BYTES", -124}, {"ERR_SSL_DECOMPRESSION_FAILURE_ALERT", -125},
    {"ERR_SSL_BAD_RECORD_MAC_ALERT", -126}, {"ERR_PROXY_AUTH_REQUESTED", -127},
    {"ERR_PROXY_CONNECTION_FAILED", -130}, {"ERR_MANDATORY_PROXY_CONFIGURATION_FAILED", -131},
    {"ERR_PRECONNECT_MAX_SOCKET_LIMIT", -133}, {"ERR_SSL_CLIENT_AUTH_PRIVATE_KEY_ACCESS_DENIED", -134},
    {"ERR_SSL_CLIENT_AUTH_CERT_NO_PRIVATE_KEY", -135}, {"ERR_PROXY_CERTIFICATE_INVALID", -136},
    {"ERR_NAME_RESOLUTION_FAILED", -137}, {"ERR_NETWORK_ACCESS_DENIED", -138},
    {"ERR_TEMPORARILY_THROTTLED", -139}, {"ERR_SSL_CLIENT_AUTH_SIGNATURE_FAILED", -141},
    {"ERR_MSG_TOO_BIG", -142}, {"ERR_WS_PROTOCOL_ERROR", -145}, {"ERR_ADDRESS_IN_USE", -147},
    {"ERR_SSL_HANDSHAKE_NOT_COMPLETED", -148}, {"ERR_SSL_BAD_PEER_PUBLIC_KEY", -149},
    {"ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN", -150}, {"ERR_CLIENT_AUTH_CERT_TYPE_UNSUPPORTED", -151},
    {"ERR_SSL_DECRYPT_ERROR_ALERT", -153}, {"ERR_WS_THROTTLE_QUEUE_TOO_LARGE", -154},
    {"ERR_SSL_SERVER_CERT_CHANGED", -156}, {"ERR_SSL_UNRECOGNIZED_NAME_ALERT", -159},
    {"ERR_SOCKET_SET_RECEIVE_BUFFER_SIZE_ERROR", -160}, {"ERR_SOCKET_SET_SEND_BUFFER_SIZE_ERROR", -161},
    {"ERR_SOCKET_RECEIVE_BUFFER_SIZE_UNCHANGEABLE", -162}, {"ERR_SOCKET_SEND_BUFFER_SIZE_UNCHANGEABLE", -163},
    {"ERR_SSL_CLIENT_AUTH_CERT_BAD_FORMAT", -164}, {"ERR_ICANN_NAME_COLLISION", -166},
    {"ERR_SSL_SERVER_CERT_BAD_FORMAT", -167}, {"ERR_CT_STH_PARSING_FAILED", -168},
    {"ERR_CT_STH_INCOMPLETE", -169}, {"ERR_UNABLE_TO_REUSE_CONNECTION_FOR_PROXY_AUTH", -170},
    {"ERR_CT_CONSISTENCY_PROOF_PARSING_FAILED", -171}, {"ERR_SSL_OBSOLETE_CIPHER", -172},
    {"ERR_WS_UPGRADE", -173}, {"ERR_READ_IF_READY_NOT_IMPLEMENTED", -174}, {"ERR_NO_BUFFER_SPACE", -176},
    {"ERR_SSL_CLIENT_AUTH_NO_COMMON_ALGORITHMS", -177}, {"ERR_EARLY_DATA_REJECTED", -178},
    {"ERR_WRONG_VERSION_ON_EARLY_DATA", -179}, {"ERR_TLS13_DOWNGRADE_DETECTED", -180},
    {"ERR_SSL_KEY_USAGE_INCOMPATIBLE", -181}, {"ERR_INVALID_ECH_CONFIG_LIST", -182},
    {"ERR_ECH_NOT_NEGOTIATED", -183}, {"ERR_ECH_FALLBACK_CERTIFICATE_INVALID", -184},
    {"ERR_CERT_COMMON_NAME_INVALID", -200}, {"ERR_CERT_DATE_INVALID", -201},
    {"ERR_CERT_AUTHORITY_INVALID", -202}, {"ERR_CERT_CONTAINS_ERRORS", -203},
    {"ERR_CERT_NO_REVOCATION_MECHANISM", -204}, {"ERR_CERT_UNABLE_TO_CHECK_REVOCATION", -205},
    {"ERR_CERT_REVOKED", -206}, {"ERR_CERT_INVALID", -207}, {"ERR_CERT_WEAK_SIGNATURE_ALGORITHM", -208},
    {"ERR_CERT_NON_UNIQUE_NAME", -210}, {"ERR_CERT_WEAK_KEY", -211}, {"ERR_CERT_NAME_CONSTRAINT_VIOLATION", -212},
    {"ERR_CERT_VALIDITY_TOO_LONG", -213}, {"ERR_CERTIFICATE_TRANSPARENCY_REQUIRED", -214},
    {"ERR_CERT_SYMANTEC_LEGACY", -215}, {"ERR_CERT_KNOWN_INTERCEPTION_BLOCKED", -217},
    {"ERR_CERT_END", -219}, {"ERR_INVALID_URL", -300}, {"ERR_DISALLOWED_URL_SCHEME", -301},
    {"ERR_UNKNOWN_URL_SCHEME", -302}, {"ERR_INVALID_REDIRECT", -303}, {"ERR_TOO_MANY_REDIRECTS", -310},
    {"ERR_UNSAFE_REDIRECT", -311}, {"ERR_UNSAFE_PORT", -312}, {"ERR_INVALID_RESPONSE", -320},
    {"ERR_INVALID_CHUNKED_ENCODING", -321}, {"ERR_METHOD_NOT_SUPPORTED", -322},
    {"ERR_UNEXPECTED_PROXY_AUTH", -323}, {"ERR_EMPTY_RESPONSE", -324}, {"ERR_RESPONSE_HEADERS_TOO_BIG", -325},
    {"ERR_PAC_SCRIPT_FAILED", -327}, {"ERR_REQUEST_RANGE_NOT_SATISFIABLE", -328},
    {"ERR_MALFORMED_IDENTITY", -329}, {"ERR_CONTENT_DECODING_FAILED", -330}, {"ERR_NETWORK_IO_SUSPENDED", -331},
    {"ERR_NO_SUPPORTED_PROXIES", -336}, {"ERR_HTTP2_PROTOCOL_ERROR", -337},
    {"ERR_INVALID_AUTH_CREDENTIALS", -338}, {"ERR_UNSUPPORTED_AUTH_SCHEME", -339},
    {"ERR_ENCODING_DETECTION_FAILED", -340}, {"ERR_MISSING_AUTH_CREDENTIALS", -341},
    {"ERR_UNEXPECTED_SECURITY_LIBRARY_STATUS", -342}, {"ERR_MISCONFIGURED_AUTH_ENVIRONMENT", -343},
    {"ERR_UNDOCUMENTED_SECURITY_LIBRARY_STATUS", -344}, {"ERR_RESPONSE_BODY_TOO_BIG_TO_DRAIN", -345},
    {"ERR_RESPONSE_HEADERS_MULTIPLE_CONTENT_LENGTH", -346}, {"ERR_INCOMPLETE_HTTP2_HEADERS", -347},
    {"ERR_PAC_NOT_IN_DHCP", -348}, {"ERR_RESPONSE_HEADERS_MULTIPLE_CONTENT_DISPOSITION", -349},
    {"ERR_RESPONSE_HEADERS_MULTIPLE_LOCATION", -350}, {"ERR_HTTP2_SERVER_REFUSED_STREAM", -351},
    {"ERR_HTTP2_PING_FAILED", -352}, {"ERR_CONTENT_LENGTH_MISMATCH", -354},
    {"ERR_INCOMPLETE_CHUNKED_ENCODING", -355}, {"ERR_QUIC_PROTOCOL_ERROR", -356},
    {"ERR_RESPONSE_HEADERS_TRUNCATED", -357}, {"ERR_QUIC_HANDSHAKE_FAILED", -358},
    {"ERR_HTTP2_INADEQUATE_TRANSPORT_SECURITY", -360}, {"ERR_HTTP2_FLOW_CONTROL_ERROR", -361},
    {"ERR_HTTP2_FRAME_SIZE_ERROR", -362}, {"ERR_HTTP2_COMPRESSION_ERROR", -363},
    {"ERR_PROXY_AUTH_REQUESTED_WITH_NO_CONNECTION", -364}, {"ERR_HTTP_1_1_REQUIRED", -365},
    {"ERR_PROXY_HTTP_1_1_REQUIRED", -366}, {"ERR_PAC_SCRIPT_TERMINATED", -367},
    {"ERR_INVALID_HTTP_RESPONSE", -370}, {"ERR_CONTENT_DECODING_INIT_FAILED", -371},
    {"ERR_HTTP2_RST_STREAM_NO_ERROR_RECEIVED", -372}, {"ERR_TOO_MANY_RETRIES", -375},
    {"ERR_HTTP2_STREAM_CLOSED", -376}, {"ERR_HTTP_RESPONSE_CODE_FAILURE", -379},
    {"ERR_QUIC_CERT_ROOT_NOT_KNOWN", -380}, {"ERR_QUIC_GOAWAY_REQUEST_CAN_BE_RETRIED", -381},
    {"ERR_TOO_MANY_ACCEPT_CH_RESTARTS", -382}, {"ERR_INCONSISTENT_IP_ADDRESS_SPACE", -383},
    {"ERR_CACHED_IP_ADDRESS_SPACE_BLOCKED_BY_LOCAL_NETWORK_ACCESS_POLICY", -384},
    {"ERR_BLOCKED_BY_LOCAL_NETWORK_ACCESS_CHECKS", -385}, {"ERR_CACHE_MISS", -400},
    {"ERR_CACHE_READ_FAILURE", -401}, {"ERR_CACHE_WRITE_FAILURE", -402}, {"ERR_CACHE_OPERATION_NOT_SUPPORTED", -403},
    {"ERR_CACHE_OPEN_FAILURE", -404}, {"ERR_CACHE_CREATE_FAILURE", -405}, {"ERR_CACHE_RACE", -406},
    {"ERR_CACHE_CHECKSUM_READ_FAILURE", -407}, {"ERR_CACHE_CHECKSUM_MISMATCH", -408},
    {"ERR_CACHE_LOCK_TIMEOUT", -409}, {"ERR_CACHE_AUTH_FAILURE_AFTER_READ", -410},
    {"ERR_CACHE_ENTRY_NOT_SUITABLE", -411}, {"ERR_CACHE_DOOM_FAILURE", -412},
    {"ERR_CACHE_OPEN_OR_CREATE_FAILURE", -413}, {"ERR_INSECURE_RESPONSE", -501},
    {"ERR_NO_PRIVATE_KEY_FOR_CERT", -502}, {"ERR_ADD_USER_CERT_FAILED", -503},
    {"ERR_INVALID_SIGNED_EXCHANGE", -504}, {"ERR_INVALID_WEB_BUNDLE", -505},
    {"ERR_TRUST_TOKEN_OPERATION_FAILED", -506}, {"ERR_TRUST_TOKEN_OPERATION_SUCCESS_WITHOUT_SENDING_REQUEST", -507},
    {"ERR_PKCS12_IMPORT_BAD_PASSWORD", -701}, {"ERR_PKCS12_IMPORT_FAILED", -702},
    {"ERR_IMPORT_CA_CERT_NOT_CA", -703}, {"ERR_IMPORT_CERT_ALREADY_EXISTS", -704},
    {"ERR_IMPORT_CA_CERT_FAILED", -705}, {"ERR_IMPORT_SERVER_CERT_FAILED", -706},
    {"ERR_PKCS12_IMPORT_INVALID_MAC", -707}, {"ERR_PKCS12_IMPORT_INVALID_FILE", -708},
    {"ERR_PKCS12_IMPORT_UNSUPPORTED", -709}, {"ERR_KEY_GENERATION_FAILED", -710},
    {"ERR_PRIVATE_KEY_EXPORT_FAILED", -712}, {"ERR_SELF_SIGNED_CERT_GENERATION_FAILED", -713},
    {"ERR_CERT_DATABASE_CHANGED", -714}, {"ERR_CERT_VERIFIER_CHANGED", -716},
    {"ERR_DNS_MALFORMED_RESPONSE", -800}, {"ERR_DNS_SERVER_REQUIRES_TCP", -801}, {"ERR_DNS_SERVER_FAILED", -802},
    {"ERR_DNS_TIMED_OUT", -803}, {"ERR_DNS_CACHE_MISS", -804}, {"ERR_DNS_SEARCH_EMPTY", -805},
    {"ERR_DNS_SORT_ERROR", -806}, {"ERR_DNS_SECURE_RESOLVER_HOSTNAME_RESOLUTION_FAILED", -808},
    {"ERR_DNS_NAME_HTTPS_ONLY", -809}, {"ERR_DNS_REQUEST_CANCELLED", -810},
    {"ERR_DNS_NO_MATCHING_SUPPORTED_ALPN", -811}, {"ERR_DNS_SECURE_PROBE_RECORD_INVALID", -814},
};
}  // namespace

int NetErrorCode(const std::string &name) {
  // compare stops at the end of a short name and then reports a difference, so substr(5) runs only
  // when the prefix is really there.
  std::string n = name.compare(0, 5, "net::") == 0 ? name.substr(5) : name;
  for (const NetError &e : kNetErrors)
    if (n == e.name) return e.code;
  // An unknown name gets the code of ERR_FAILED, so the caller cannot tell the two apart.
  return -2;
}

// Strips newline, tab, carriage return and space from both ends. Text made up of nothing else
// comes back unchanged, not empty, so a caller that cares has to test for it, as
// NormaliseDownloadDir does.
std::string Trim(const std::string &s) {
  const char *ws = "\n\t\r ";
  size_t b = s.find_first_not_of(ws);
  // Without this return, substr would be called with npos as its start and throw
  // std::out_of_range.
  if (b == std::string::npos) return s;
  size_t e = s.find_last_not_of(ws);
  // b and e are both positions of characters to keep, hence the + 1: for " ab " they are 1 and 2,
  // and the length is 2.
  return s.substr(b, e - b + 1);
}

// Keeps only what follows the last separator, so a suggested name cannot lead into another
// directory. A backslash counts as a separator too: a/b\c gives c.
std::string SafeFileName(const std::string &suggested) {
  size_t cut = suggested.find_last_of("/\\");
  // For dir/ the cut is at 3 and substr(4) starts exactly at the end, which is allowed and gives
  // an empty name for the next line to replace.
  std::string name = cut == std::string::npos ? suggested : suggested.substr(cut + 1);
  // A lone dot or double dot names a directory, not a file, so these get the fixed name as well.
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

// The result is either empty or ends in a slash, so a file name can be appended directly. A
// relative directory stays relative.
std::string NormaliseDownloadDir(const std::string &dir) {
  std::string t = Trim(dir);
  // Trim hands blank text back unchanged, so this has to look for a real character and not just
  // for an empty string. It also ensures that back() below is not called on empty text.
  if (t.find_first_not_of("\n\t\r ") == std::string::npos) return "";
  if (t.back() != '/') t += '/';
  return t;
}

std::string QuotePath(const std::string &path) {
  std::string q = "\"";
  for (char c : path) {
    // Backslashes need the escape as much as quotes do: a path ending in a backslash would
    // otherwise escape the closing quote.
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace kwo_browser
