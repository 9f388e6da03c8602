// The native side that both OGC services share: text helpers, the
// language's status callback, the XML parse driver, the store and URL
// helpers of the service objects and the capabilities request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>

#include "ogc_internal.h"

namespace kwo_ogc {

namespace {
// Set after Initialize has returned, so an Initialize that throws leaves it false and the next
// parse tries again.
bool g_xml_started = false;

// The language's status callback: the function named by CALLBACK_FUNCTION
// with the status text, the progress array and, when held, a copy of the
// callback data. Its result (as INT) is the answer; 0 asks to cancel.
int status_callback(CCurl *self, const std::string &text, const CurlProgressInfo *progress) {
  const std::string &fn = self->callback_function();
  // With no callback named the transfer goes on, so the answer is 1 and not 0.
  if (fn.empty()) return 1;
  // Holds the variables made for the call. The destructor hands back those flagged temporary on
  // each way out, also on the early return for a missing result.
  struct Temps {
    std::vector<KWO_VARIABLE *> v;
    ~Temps() {
      for (KWO_VARIABLE *t : v)
        if (t && (t->flags & VAR_TEMPORARY)) KWO_Deltmp(t);
    }
  } temps;
  KWO_VARIABLE *argv[3];
  argv[0] = KWO_StrToSTRING(text.c_str());
  temps.v.push_back(argv[0]);
  KWO_VARIABLE *arr;
  // The vector starts as zeros, so a call without progress data still passes five elements: flag,
  // download total, downloaded so far, upload total, uploaded so far.
  auto *d = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempVector(TYP_LONG64, 5, KWO_ARR_INI_ZERO, &arr));
  temps.v.push_back(arr);
  if (progress) {
    d[0] = progress->flag;
    d[1] = static_cast<KWO_LONG64>(progress->dltotal);
    d[2] = static_cast<KWO_LONG64>(progress->dlnow);
    d[3] = static_cast<KWO_LONG64>(progress->ultotal);
    d[4] = static_cast<KWO_LONG64>(progress->ulnow);
  }
  argv[1] = arr;
  int argc = 2;
  if (self->callback_data()) {
    // The variable is looked up afresh at each call. When the lookup finds nothing, argc stays 2
    // and the unset argv[2] is not passed.
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(self->callback_data())) {
      argv[2] = KWO_Gettmp();
      temps.v.push_back(argv[2]);
      KWO_VarCopy(&hv->value, argv[2]);
      argc = 3;
    }
  }
  KWO_CALL_RECORD rec{};
  rec.is_function = 1;
  rec.argc = argc;
  rec.name = KWO_IdentHash(fn.c_str(), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  rec.argv = argv;
  KWO_InterpCallFromSysproc(&rec);
  KWO_VARIABLE *r = rec.result;
  if (!r) return 1;
  temps.v.push_back(r);
  // The conversion may answer r itself. It is added to the list only when it is another variable,
  // since the same one listed twice would be freed twice.
  KWO_VARIABLE *c = KWO_VarTypeConvert(r, TYP_INT);
  if (c != r) temps.v.push_back(c);
  // An array result is judged by its first element.
  return (c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_INT *>(c->value.arr->data)[0] : c->value.i;
}
}  // namespace

// The parser's UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string to_utf8(const XMLCh *s, XMLSize_t n) {
  std::string r;
  if (!s) return r;
  XMLSize_t ascii = 0;
  while (ascii < n && s[ascii] < 0x80) ++ascii;
  // The leading ASCII run is copied into a string sized once. Decoding starts at the first unit of
  // 0x80 or more, so plain ASCII text never enters the loop below.
  r.resize(ascii);
  for (XMLSize_t i = 0; i < ascii; ++i) r[i] = static_cast<char>(s[i]);
  for (XMLSize_t i = ascii; i < n; ++i) {
    uint32_t c = s[i];
    if (c < 0x80) {
      r += static_cast<char>(c);
      continue;
    }
    // A surrogate pair becomes one code point and uses up two units. 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // The branches write the lead and middle bytes; the last byte is common to them and follows
    // below. U+00E9 gives 0xC3 here and 0xA9 there.
    if (c < 0x800) {
      r += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      r += static_cast<char>(0xF0 | (c >> 18));
      r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    if (c >= 0x80) r += static_cast<char>(0x80 | (c & 0x3F));
  }
  return r;
}
std::string to_utf8(const XMLCh *s) { return s ? to_utf8(s, xc::XMLString::stringLen(s)) : std::string(); }

// Changes A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters stay as
// they are.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An element's local name in lower case (ASCII letters only, as the
// handlers compare them).
std::string lower_name(const XMLCh *s) {
  std::string r;
  if (!s) return r;
  for (const XMLCh *p = s; *p; ++p) {
    // The first non-ASCII unit drops what was gathered and converts the whole name again through
    // to_utf8.
    if (*p >= 0x80) return lower(to_utf8(s));
    char c = static_cast<char>(*p);
    r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return r;
}

// Appends text to a slot: a copy, or old text, a separator and the text.
void append_text(std::string &slot, std::string text, bool trim, bool comma) {
  // Trimming works on the end of the text only. A text of nothing but blanks, line ends and commas
  // becomes empty and then adds no separator either. With "a" in the slot, "b, " with trim and
  // comma gives "a, b".
  if (trim) {
    size_t e = text.find_last_not_of("\n\r ,");
    text = e == std::string::npos ? std::string() : text.substr(0, e + 1);
  }
  if (text.empty()) return;
  if (slot.empty()) slot = text;
  else slot += (comma ? ", " : " ") + text;
}

// Stores a text in a STRING cell (an empty text leaves the cell empty).
void store(KWO_STRING *dst, const std::string &t) {
  if (!t.empty()) KWO_StrStore(dst, t.c_str());
}

bool file_exists(const std::string &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

// ---- the service objects

COgcBase::COgcBase() { CurlSetStatusHook(status_callback); }

// Reduces longer extensions to the two that the services test for: "vnd.ogc.se_xml" becomes "xml".
// XML is looked for first, so "xhtml+xml" counts as XML. A difference in case alone is left, which
// is why the callers compare without case.
void COgcBase::CurlDeriveFileExtension() {
  CCurl::CurlDeriveFileExtension();
  const std::string &e = file_extension();
  if (e.empty()) return;
  std::string want = e;
  if (FindNoCase(e, "xml") != std::string::npos) want = "xml";
  else if (FindNoCase(e, "html") != std::string::npos) want = "html";
  if (!EqualNoCase(want, e)) CurlSetFileExtension(want);
}

// ---- XML

void start_xml() {
  if (g_xml_started) return;
  xc::XMLPlatformUtils::Initialize();
  g_xml_started = true;
}

// Parses one document into the handler and turns parser exceptions into the object's own errors. A
// parse that succeeds can still end in an error here, when the handler has gathered exception text
// from the server.
void COgcBase::ParseXml(xc::DefaultHandler &handler, const std::string &path, int schema, int validation,
                       bool from_server) {
  start_xml();
  std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
  // The reader is given a pointer to this object, so it has to live until parse has returned. It
  // limits how far entities may expand.
  xc::SecurityManager security;
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
  // The flag has to be set before parse starts. A handler that is no SaxHelper is parsed without
  // it.
  if (auto *h = dynamic_cast<SaxHelper *>(&handler)) h->from_server = from_server;
  reader->setEntityResolver(&handler);
  // 0 turns validation off, 1 validates only documents that name a grammar, and other values
  // validate in any case.
  if (validation == 0) {
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xc::XMLUni::fgXercesDynamic, false);
    Status("XML DTD validation is off. ");
  } else if (validation == 1) {
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, true);
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(xc::XMLUni::fgXercesDynamic, true);
    Status("XML DTD validation is on, if DTD is present. ");
  } else {
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, true);
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(xc::XMLUni::fgXercesDynamic, false);
    Status("XML DTD validation is on. ");
  }
  // 0 turns schema processing off, 1 turns it on without the full check of the schema itself, and
  // other values add that check.
  if (schema == 0) {
    reader->setFeature(xc::XMLUni::fgXercesSchema, false);
    reader->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, false);
    Status("XML Schema validation is off. ");
  } else if (schema == 1) {
    reader->setFeature(xc::XMLUni::fgXercesSchema, true);
    reader->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, false);
    Status("XML Schema validation is on. ");
  } else {
    reader->setFeature(xc::XMLUni::fgXercesSchema, true);
    reader->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, true);
    Status("XML Full Schema validation is on. ");
  }
  // Set before the parse, so it names the document also when the parse fails.
  response_path = path;
  // A CCurlException thrown while the handler runs keeps its own text. SAXParseException derives
  // from SAXException and therefore has to be caught before it.
  try {
    reader->parse(path.c_str());
  } catch (const CCurlException &) {
    throw;
  } catch (const xc::SAXParseException &e) {
    ThrowB("Error: SAX parse error", to_utf8(e.getMessage()).substr(0, 255));
  } catch (const xc::XMLException &e) {
    ThrowB("Error: XML parse error", to_utf8(e.getMessage()).substr(0, 255));
  } catch (const xc::SAXException &e) {
    ThrowB("Error: SAX parse error", to_utf8(e.getMessage()).substr(0, 255));
  } catch (const xc::OutOfMemoryException &) {
    // OutOfMemoryException does not derive from XMLException, so it needs a clause of its own.
    ThrowA("Error: unknown parse error");
  }
  // An exception document is well-formed XML, so the parser reports no error for it. Text left
  // from an earlier request would fail this one too, which is why DescribeCoverage and GetCoverage
  // empty both fields first. The status line is cut to 1023 bytes, the error text is not.
  if (!service_exception.empty()) {
    std::string m = "Error: Remote OGC server returned a service exception: (" + service_exception + ")";
    Status(m.substr(0, 1023));
    ThrowA(m);
  }
  if (!exception_report.empty()) {
    std::string m = "Error: Remote OGC server returned a exception report: (" + exception_report + ")";
    Status(m.substr(0, 1023));
    ThrowA(m);
  }
}

void COgcBase::CheckFileExists(const std::string &path, const std::string &message) {
  if (file_exists(path)) return;
  std::string m = message + "  file: (" + path + ")";
  Status(m);
  ThrowA(m);
}

void COgcBase::CopyToStore(const std::string &source, const std::string &store_name) {
  std::string target = store_name + ".xml";
  FILE *in = std::fopen(source.c_str(), "rb");
  if (!in) ThrowB("Error: File does not exist.  file:", "(" + source + ")");
  // The source is already open here. A missing source therefore leaves the old store in place, and
  // a source that is the target itself can still be read after the unlink.
  unlink(target.c_str());
  // The mode applies only to a file that is newly created, which the unlink above provides for.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    // Without a stream nothing else closes the descriptor. Once fdopen has succeeded, fclose does.
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    ThrowB("Error: file open failed. file:", "(" + target + ")");
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) ok = false;
  std::fclose(in);
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) ThrowB("Error: Failed to write the data into file,", "(" + target + ")");
}

// Splits the query of a service URL around the service, request and version parameters, which the
// requests supply themselves. For "map=a&SERVICE=WCS&x=1&request=GetCapabilities&y=2" the prefix
// is "map=a&x=1" and the suffix "y=2".
void COgcBase::SplitQuery(const std::string &url) {
  CurlParseUrl(url);
  std::string query = url.substr(url.find('?', url.find("//") + 2) + 1);
  if (query.empty()) return;
  std::vector<size_t> keys;
  for (const char *k : {"service=", "request=", "version="}) {
    size_t i = FindNoCase(query, k);
    // The length is taken off because the position found lies behind the match, while the loop
    // below compares starts of parameters.
    if (i != std::string::npos) keys.push_back(i - std::strlen(k));
  }
  size_t last_key = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
  std::string prefix, suffix;
  // Without any of the three keys the whole query goes into the suffix.
  bool to_suffix = keys.empty();
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string param = query.substr(pos, amp - pos);
    bool is_key = std::find(keys.begin(), keys.end(), pos) != keys.end();
    if (!to_suffix && pos >= last_key) to_suffix = true;
    if (!is_key) {
      std::string &part = to_suffix ? suffix : prefix;
      if (!part.empty()) part += "&";
      part += param;
    }
    pos = amp + 1;
  }
  CurlSetQueryPrefix(prefix);
  CurlSetQuerySuffix(suffix);
}

// A page in HTML is the server's way to report a failure. Its own error text is preferred, cut to
// 511 bytes; the general message is used when there is none.
void COgcBase::FailOnHtml() {
  if (!EqualNoCase(file_extension(), "html")) return;
  std::string t = CurlGetHttpErrorText().substr(0, 511);
  if (!t.empty()) ThrowA(t);
  ThrowA("Error: Http Get did not succeed. See the HTML file for information");
}

// ---- requests

std::string COgcBase::Fetch(const std::string &store_name, const char *none_error, const char *missing_error,
                            const char *written) {
  // The callers have set the query before this, since CurlBuildUrl makes the address from it. The
  // file name is asked for after the transfer and not taken from store_name.
  CurlSetResponseFile(store_name);
  request = CurlBuildUrl();
  Status("Sending Http Get Request: " + request);
  CurlHttpGet(request);
  std::string file = CurlGetResponseFile();
  if (file.empty()) ThrowA(none_error);
  CheckFileExists(file, missing_error);
  Status(written + file);
  return file;
}

// The capabilities request of either service: from a file, from the service,
// or (FROM_URL) a download that is not parsed. Answers whether a document was
// parsed.
bool capabilities(COgcBase &o, xc::DefaultHandler &handler, const char *service, const char *path, const char *url,
                  int schema, int validation) {
  o.request = "Version=" + o.version + "&Service=" + service + "&Request=GetCapabilities";
  o.CurlSetQuery(o.request);
  if (path) {
    o.CheckFileExists(path, "Error: File does not exist.");
    o.Status(std::string("Parsing capabilities from an existing XML file:") + path);
    o.ParseXml(handler, path, schema, validation, false);
    // The copy follows the parse, so a document that fails to parse does not replace the stored
    // one.
    o.CopyToStore(path, o.cap_file);
  }
  if (url) {
    o.request = url;
    o.CurlSetQuery(o.request);
    o.CurlSetResponseFile(o.cap_file);
    o.Status(std::string("Sending Http Get Request: ") + url);
    o.CurlHttpGet(url);
    o.Status("url response written to: " + o.CurlGetResponseFile());
    // The answer makes GetCapabilities return before it resets the cursor and reports a count.
    return false;
  }
  if (!path) {
    std::string file = o.Fetch(o.cap_file, "Error: failed to get a capabilities doc",
                               "Error: Get Capabilities request failed to retrieve an xml file.",
                               "Get Capabilites response written to: ");
    // Tested before the parse, so that an HTML page gives the server's message and not a parser
    // error.
    o.FailOnHtml();
    o.Status("Parsing GetCapabilities XML doc...");
    o.ParseXml(handler, file, schema, validation, true);
  }
  return true;
}

}  // namespace kwo_ogc
