// The OGC web-service client module: the map-service class KWONETOGCWMS and
// the coverage-service class KWONETOGCWCS. Each object's native object (a
// CCurl transfer with the service's records) is owned by the language object
// through a LONG64 tag (COGCWMSPTR, COGCWCSPTR). Answers are kept as files in
// the per-user store; capabilities and describe-coverage documents are read
// with a Xerces-C SAX2 reader into records handed out as structures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kwo_module.h"
#include "ogc_curl.h"

namespace xc = xercesc;
using kwo_ogc::CCurl;
using kwo_ogc::CCurlException;
using kwo_ogc::CurlProgressInfo;
using kwo_ogc::EqualNoCase;
using kwo_ogc::FindNoCase;
using kwo_ogc::ThrowA;
using kwo_ogc::ThrowB;

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_OGC_ERRS1", "%N %s"},
    {"KWO_M_OGC_ERRS2", "%N %s %s"},
    {"KWO_M_OGC_ERRS3", "%N %s %s, %s"},
    {"KWO_M_OGC_ERRS4", "%N %s %s, %s, %s"},
    {"KWO_M_OGC_ERRS5", "%N %s %s, %s, %s, %s"},
    {"KWO_M_OGC_ERRS6", "%N %s %s, %s, %s, %s, %s"},
};
KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_wms_def = nullptr;
bool g_xml_started = false;

[[noreturn]] void fail(const std::string &text) {
  KWO_MessageFromBlock(g_block, 0, MSG_LONGJMP, text.c_str());
  std::terminate();
}
[[noreturn]] void fail2(const std::string &text, const std::string &value) {
  KWO_MessageFromBlock(g_block, -1, MSG_LONGJMP, text.c_str(), value.c_str());
  std::terminate();
}
void info(const std::string &text) { KWO_MessageFromBlock(g_block, 0, MSG_INFO, text.c_str()); }

// The parser's UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string to_utf8(const XMLCh *s, XMLSize_t n) {
  std::string r;
  if (!s) return r;
  XMLSize_t ascii = 0;
  while (ascii < n && s[ascii] < 0x80) ++ascii;
  r.resize(ascii);
  for (XMLSize_t i = 0; i < ascii; ++i) r[i] = static_cast<char>(s[i]);
  for (XMLSize_t i = ascii; i < n; ++i) {
    uint32_t c = s[i];
    if (c < 0x80) {
      r += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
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
    if (*p >= 0x80) return lower(to_utf8(s));
    char c = static_cast<char>(*p);
    r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return r;
}

// Appends text to a slot: a copy, or old text, a separator and the text.
void append_text(std::string &slot, std::string text, bool trim = false, bool comma = false) {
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

// ---- records

struct WmsLayer {
  int index = 0, parent = -1, level = 0;
  std::string version, update_seq, name, title, abstract;
  std::vector<std::string> map_formats, feature_formats, keywords, srs, crs;
  int latlon_present = 0;
  std::array<std::string, 4> latlon;
  int geo_present = 0;
  std::array<std::string, 4> geo;
  std::vector<std::array<std::string, 8>> bboxes;  // CRS, SRS, minx, miny, maxx, maxy, resx, resy
  std::vector<std::array<std::string, 4>> extents;
  std::vector<std::array<std::string, 8>> dimensions;
  int attribution_present = 0;
  std::array<std::string, 6> attribution;
  std::vector<std::array<std::string, 2>> authorities, identifiers, data_urls, feature_urls;
  std::vector<std::array<std::string, 3>> metadata_urls;
  std::vector<std::array<std::string, 11>> styles;
  // min scale, max scale, queryable, cascaded, opaque, no subsets, fixed width, fixed height
  std::array<int, 8> flag_present{};
  std::array<std::string, 8> flags;
};

struct WmsService {
  std::array<std::string, 23> items;  // the keyword list is kept apart
  std::vector<std::string> keywords;
};

// ---- the native objects

// What both service objects share: the exception texts collected by the SAX
// handlers, the request text, the protocol version, the store file names,
// the XML parse driver and the store and URL helpers.
class COgcBase : public CCurl {
 public:
  COgcBase();
  std::string service_exception, exception_report;
  std::string request, response_path;
  std::string version;
  std::string cap_file, file2, file3;  // WMS: map, feature; WCS: descov, cov

  int Status(const std::string &text) { return CurlNotify(text); }
  void ParseXml(xc::DefaultHandler &handler, const std::string &path, int schema, int validation, bool from_server);
  void CheckFileExists(const std::string &path, const std::string &message);
  void CopyToStore(const std::string &source, const std::string &store_name);
  void SplitQuery(const std::string &url);
  void FailOnHtml();
  // A GET of the built URL into the named store file; answers the file written.
  std::string Fetch(const std::string &store_name, const char *none_error, const char *missing_error,
                    const char *written);

 protected:
  void CurlDeriveFileExtension() override;
};

class COgcWms : public COgcBase {
 public:
  COgcWms() { version = "1.1.1"; }
  ~COgcWms() override {
    ClearRecords();
    CurlCleanup();
  }
  std::vector<std::unique_ptr<WmsLayer>> layers;  // document order = layer cache
  size_t cursor = 0;
  std::unique_ptr<WmsService> service;

  void ClearRecords();
  void GetCapabilities(const char *path, const char *url, int schema, int validation, bool no_inherit);
  std::string GetMap(const std::string &params);
  std::string GetFeatureInfo(const std::string &params);
  void InheritLayers();
};

int status_callback(CCurl *self, const std::string &text, const CurlProgressInfo *progress);

COgcBase::COgcBase() { CurlSetStatusHook(status_callback); }

void COgcWms::ClearRecords() {
  service_exception.clear();
  exception_report.clear();
  service.reset();
  layers.clear();
  cursor = 0;
}

void COgcBase::CurlDeriveFileExtension() {
  CCurl::CurlDeriveFileExtension();
  const std::string &e = file_extension();
  if (e.empty()) return;
  std::string want = e;
  if (FindNoCase(e, "xml") != std::string::npos) want = "xml";
  else if (FindNoCase(e, "html") != std::string::npos) want = "html";
  if (!EqualNoCase(want, e)) CurlSetFileExtension(want);
}

// The language's status callback: the function named by CALLBACK_FUNCTION
// with the status text, the progress array and, when held, a copy of the
// callback data. Its result (as INT) is the answer; 0 asks to cancel.
int status_callback(CCurl *self, const std::string &text, const CurlProgressInfo *progress) {
  const std::string &fn = self->callback_function();
  if (fn.empty()) return 1;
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
  KWO_VARIABLE *c = KWO_VarTypeConvert(r, TYP_INT);
  if (c != r) temps.v.push_back(c);
  return (c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_INT *>(c->value.arr->data)[0] : c->value.i;
}

// ---- XML

// The attributes of one element, looked up by local name without regard to
// case; the lower-case names are made once, at the first lookup.
class Attrs {
 public:
  explicit Attrs(const xc::Attributes &a) : a_(a) {}
  const XMLCh *find(const char *name) const {
    if (!ready_) {
      for (XMLSize_t i = 0; i < a_.getLength(); ++i) names_.push_back(lower_name(a_.getLocalName(i)));
      ready_ = true;
    }
    for (size_t i = 0; i < names_.size(); ++i)
      if (strcasecmp(names_[i].c_str(), name) == 0) return a_.getValue(static_cast<XMLSize_t>(i));
    return nullptr;
  }

 private:
  const xc::Attributes &a_;
  mutable std::vector<std::string> names_;
  mutable bool ready_ = false;
};

// The error handlers shared by the SAX handlers.
class SaxHelper : public xc::DefaultHandler {
 public:
  explicit SaxHelper(COgcBase *owner) : owner_(owner) {}
  // Entities of documents that came from a server may only be fetched over
  // http or https; everything else resolves to nothing.
  xc::InputSource *resolveEntity(const XMLCh *const, const XMLCh *const system_id) override {
    std::string sys = lower(to_utf8(system_id));
    bool web = sys.rfind("http://", 0) == 0 || sys.rfind("https://", 0) == 0;
    if (!from_server || web) return nullptr;
    static const XMLByte nothing[1] = {0};
    return new xc::MemBufInputSource(nothing, 0, system_id ? system_id : u"", false);
  }
  bool from_server = false;
  void warning(const xc::SAXParseException &e) override { report("Warning: SAX Parser: Message", e, false); }
  void error(const xc::SAXParseException &e) override { report("Error SAX Parser: Message", e, false); }
  void fatalError(const xc::SAXParseException &e) override {
    std::string m = "Fatal Error: SAX Parser: Message (" + to_utf8(e.getMessage()) + "), Line (" +
                    std::to_string(e.getLineNumber()) + "), Column( " + std::to_string(e.getColumnNumber()) +
                    "), URI (" + to_utf8(e.getSystemId()) + ").";
    owner_->Status(m);
    ThrowA(m);
  }

 protected:
  COgcBase *owner_;

  static std::string attr(const Attrs &a, const char *name, bool *present = nullptr) {
    const XMLCh *v = a.find(name);
    if (!v) return "";
    if (present) *present = true;
    return to_utf8(v);
  }
  static void get_attr(const Attrs &a, const char *name, std::string &slot, int *present = nullptr) {
    bool p = false;
    std::string v = attr(a, name, &p);
    if (p && present) *present = 1;
    if (!v.empty()) append_text(slot, v);
  }

  // The elements of exception documents, in the section given (13 a
  // ServiceExceptionReport, 15 an ExceptionReport): the codes and locators
  // go to the owner's exception texts, and the text state (14, 16, 17)
  // says where the element's text goes.
  void exception_element(int section, const std::string &e, const Attrs &a, int &text_state) {
    if (section == 13 && e == "serviceexception") {
      text_state = 14;
      append_text(owner_->service_exception, " Code=");
      append_text(owner_->service_exception, attr(a, "code"));
      append_text(owner_->service_exception, " Locator=");
      append_text(owner_->service_exception, attr(a, "locator"));
    } else if (section == 15 && e == "exception") {
      text_state = 16;
      append_text(owner_->exception_report, " Code=");
      append_text(owner_->exception_report, attr(a, "exceptionCode"));
    } else if (section == 15 && e == "exceptiontext") {
      text_state = 17;
    }
  }
  // Text of an exception element; true when the text state is one of them.
  bool exception_text(int text_state, const std::string &t) {
    if (text_state == 16) return true;
    if (text_state != 14 && text_state != 17) return false;
    std::string &slot = text_state == 14 ? owner_->service_exception : owner_->exception_report;
    append_text(slot, text_state == 14 ? "Service Exception Text=" : "Exception Text=");
    append_text(slot, t);
    return true;
  }

 private:
  void report(const char *what, const xc::SAXParseException &e, bool) {
    std::string m = std::string(what) + " (" + to_utf8(e.getMessage()) + "), Line (" +
                    std::to_string(e.getLineNumber()) + "), Column (" + std::to_string(e.getColumnNumber()) +
                    "), URI (" + to_utf8(e.getSystemId()) + ").";
    owner_->Status(m);
    info(m);
  }
};

void start_xml() {
  if (g_xml_started) return;
  xc::XMLPlatformUtils::Initialize();
  g_xml_started = true;
}

void COgcBase::ParseXml(xc::DefaultHandler &handler, const std::string &path, int schema, int validation,
                       bool from_server) {
  start_xml();
  std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
  xc::SecurityManager security;
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
  if (auto *h = dynamic_cast<SaxHelper *>(&handler)) h->from_server = from_server;
  reader->setEntityResolver(&handler);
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
  response_path = path;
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
    ThrowA("Error: unknown parse error");
  }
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
  unlink(target.c_str());
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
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
  if (std::fclose(out) != 0) ok = false;
  if (!ok) ThrowB("Error: Failed to write the data into file,", "(" + target + ")");
}

void COgcBase::SplitQuery(const std::string &url) {
  CurlParseUrl(url);
  std::string query = url.substr(url.find('?', url.find("//") + 2) + 1);
  if (query.empty()) return;
  std::vector<size_t> keys;
  for (const char *k : {"service=", "request=", "version="}) {
    size_t i = FindNoCase(query, k);
    if (i != std::string::npos) keys.push_back(i - std::strlen(k));
  }
  size_t last_key = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
  std::string prefix, suffix;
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

void COgcBase::FailOnHtml() {
  if (!EqualNoCase(file_extension(), "html")) return;
  std::string t = CurlGetHttpErrorText().substr(0, 511);
  if (!t.empty()) ThrowA(t);
  ThrowA("Error: Http Get did not succeed. See the HTML file for information");
}

// ---- the capabilities handler

enum Section { S_NONE = 0, S_CAP = 1001, S_REQUEST = 1002, S_SERVICE = 1007, S_LAYER = 1038, S_SER = 13, S_ER = 15 };
enum Sub {
  SUB_NONE = 0, SUB_GETMAP = 1003, SUB_GETFI = 1005, SUB_LAYER = 1038, SUB_KEYWORDLIST = 1044, SUB_CRS = 1046,
  SUB_SRS = 1048, SUB_GEO = 1050, SUB_LATLON = 1055, SUB_BBOX = 1056, SUB_DIM = 1057, SUB_EXTENT = 1059,
  SUB_ATTR = 1061, SUB_AUTH = 1066, SUB_IDENT = 1067, SUB_META = 1069, SUB_DATA = 1071, SUB_FEATURE = 1073,
  SUB_STYLE = 1075
};
enum Inner { IN_NONE = 0, IN_LOGO = 1064, IN_LEGEND = 1079, IN_SHEET = 1081, IN_STYLEURL = 1083 };

// The elements of a WMS capabilities document that the handler knows.
enum WmsElement {
  W_OTHER,
  W_ABSTRACT,
  W_ACCESSCONSTRAINTS,
  W_ADDRESS,
  W_ADDRESSTYPE,
  W_ATTRIBUTION,
  W_AUTHORITYURL,
  W_BOUNDINGBOX,
  W_CITY,
  W_CONTACTELECTRONICMAILADDRESS,
  W_CONTACTFACSIMILETELEPHONE,
  W_CONTACTORGANIZATION,
  W_CONTACTPERSON,
  W_CONTACTPOSITION,
  W_CONTACTVOICETELEPHONE,
  W_COUNTRY,
  W_CRS,
  W_DATAURL,
  W_DIMENSION,
  W_EASTBOUNDLONGITUDE,
  W_EX_GEOGRAPHICBOUNDINGBOX,
  W_EXCEPTIONREPORT,
  W_EXTENT,
  W_FEATURELISTURL,
  W_FEES,
  W_FORMAT,
  W_GETFEATUREINFO,
  W_GETMAP,
  W_IDENTIFIER,
  W_KEYWORD,
  W_KEYWORDLIST,
  W_LATLONBOUNDINGBOX,
  W_LAYER,
  W_LAYERLIMIT,
  W_LEGENDURL,
  W_LOGOURL,
  W_MAXHEIGHT,
  W_MAXSCALEDENOMINATOR,
  W_MAXWIDTH,
  W_METADATAURL,
  W_MINSCALEDENOMINATOR,
  W_NAME,
  W_NORTHBOUNDLATITUDE,
  W_ONLINERESOURCE,
  W_POSTCODE,
  W_SCALEHINT,
  W_SERVICE,
  W_SERVICEEXCEPTIONREPORT,
  W_SOUTHBOUNDLATITUDE,
  W_SRS,
  W_STATEORPROVINCE,
  W_STYLE,
  W_STYLESHEETURL,
  W_STYLEURL,
  W_TITLE,
  W_WESTBOUNDLONGITUDE,
  W_WMS_CAPABILITIES,
  W_WMT_MS_CAPABILITIES,
};

int wms_element(const std::string &name) {
  static const std::unordered_map<std::string, int> ids = {
      {"abstract", W_ABSTRACT},
      {"accessconstraints", W_ACCESSCONSTRAINTS},
      {"address", W_ADDRESS},
      {"addresstype", W_ADDRESSTYPE},
      {"attribution", W_ATTRIBUTION},
      {"authorityurl", W_AUTHORITYURL},
      {"boundingbox", W_BOUNDINGBOX},
      {"city", W_CITY},
      {"contactelectronicmailaddress", W_CONTACTELECTRONICMAILADDRESS},
      {"contactfacsimiletelephone", W_CONTACTFACSIMILETELEPHONE},
      {"contactorganization", W_CONTACTORGANIZATION},
      {"contactperson", W_CONTACTPERSON},
      {"contactposition", W_CONTACTPOSITION},
      {"contactvoicetelephone", W_CONTACTVOICETELEPHONE},
      {"country", W_COUNTRY},
      {"crs", W_CRS},
      {"dataurl", W_DATAURL},
      {"dimension", W_DIMENSION},
      {"eastboundlongitude", W_EASTBOUNDLONGITUDE},
      {"ex_geographicboundingbox", W_EX_GEOGRAPHICBOUNDINGBOX},
      {"exceptionreport", W_EXCEPTIONREPORT},
      {"extent", W_EXTENT},
      {"featurelisturl", W_FEATURELISTURL},
      {"fees", W_FEES},
      {"format", W_FORMAT},
      {"getfeatureinfo", W_GETFEATUREINFO},
      {"getmap", W_GETMAP},
      {"identifier", W_IDENTIFIER},
      {"keyword", W_KEYWORD},
      {"keywordlist", W_KEYWORDLIST},
      {"latlonboundingbox", W_LATLONBOUNDINGBOX},
      {"layer", W_LAYER},
      {"layerlimit", W_LAYERLIMIT},
      {"legendurl", W_LEGENDURL},
      {"logourl", W_LOGOURL},
      {"maxheight", W_MAXHEIGHT},
      {"maxscaledenominator", W_MAXSCALEDENOMINATOR},
      {"maxwidth", W_MAXWIDTH},
      {"metadataurl", W_METADATAURL},
      {"minscaledenominator", W_MINSCALEDENOMINATOR},
      {"name", W_NAME},
      {"northboundlatitude", W_NORTHBOUNDLATITUDE},
      {"onlineresource", W_ONLINERESOURCE},
      {"postcode", W_POSTCODE},
      {"scalehint", W_SCALEHINT},
      {"service", W_SERVICE},
      {"serviceexceptionreport", W_SERVICEEXCEPTIONREPORT},
      {"southboundlatitude", W_SOUTHBOUNDLATITUDE},
      {"srs", W_SRS},
      {"stateorprovince", W_STATEORPROVINCE},
      {"style", W_STYLE},
      {"stylesheeturl", W_STYLESHEETURL},
      {"styleurl", W_STYLEURL},
      {"title", W_TITLE},
      {"westboundlongitude", W_WESTBOUNDLONGITUDE},
      {"wms_capabilities", W_WMS_CAPABILITIES},
      {"wmt_ms_capabilities", W_WMT_MS_CAPABILITIES},
  };
  auto it = ids.find(name);
  return it == ids.end() ? W_OTHER : it->second;
}

const int kServiceItems[] = {W_CONTACTPERSON, W_CONTACTORGANIZATION, W_CONTACTPOSITION, W_ADDRESSTYPE, W_ADDRESS, W_CITY, W_STATEORPROVINCE, W_POSTCODE, W_COUNTRY, W_CONTACTVOICETELEPHONE, W_CONTACTFACSIMILETELEPHONE, W_CONTACTELECTRONICMAILADDRESS, W_FEES, W_ACCESSCONSTRAINTS, W_LAYERLIMIT, W_MAXWIDTH, W_MAXHEIGHT};

class WmsCapHandler : public SaxHelper {
 public:
  explicit WmsCapHandler(COgcWms *owner) : SaxHelper(owner), wms_(owner) {}

  void startElement(const XMLCh *, const XMLCh *local, const XMLCh *, const xc::Attributes &a) override;
  void endElement(const XMLCh *, const XMLCh *local, const XMLCh *) override;
  void characters(const XMLCh *chars, const XMLSize_t n) override;

 private:
  COgcWms *wms_;
  // Element names met in this parse, by the parser's name pointer (checked
  // against the text, so a reused pointer is looked up again).
  struct ElementName {
    std::u16string raw;
    std::string lower;
    int id;
  };
  std::unordered_map<const XMLCh *, ElementName> names_;
  const ElementName &element_name(const XMLCh *local) {
    auto it = names_.find(local);
    if (it != names_.end() && it->second.raw == local) return it->second;
    std::string l = lower_name(local);
    int id = wms_element(l);
    return names_[local] = ElementName{local, l, id};
  }
  // The text slot that characters go to (null for none).
  std::string *target_ = nullptr;
  int text_state_ = 0;
  int section_ = S_NONE, sub_ = SUB_NONE, inner_ = IN_NONE;
  std::string version_, update_seq_;
  WmsLayer *layer_ = nullptr;
  int depth_ = 0;
  std::vector<int> last_at_level_;  // index of the last layer made at each level
  std::vector<std::string> getmap_formats_, getfi_formats_;
  std::vector<std::string> *format_list_ = nullptr;

  void set_text(int state, std::string *slot) {
    text_state_ = state;
    target_ = slot;
  }
  void check_version(const Attrs &a);
  void split_srs(const std::string &text);
  void new_layer(const Attrs &a);
  // A layer sub-element only counts inside a layer (elements met
  // before the first Layer are ignored).
  bool in_layer() const { return layer_ != nullptr; }
};

void WmsCapHandler::check_version(const Attrs &a) {
  get_attr(a, "version", version_);
  get_attr(a, "updateSequence", update_seq_);
  std::string m;
  if (version_.empty()) m = "Error: The WMS Capabilities Version number attribute is missing.";
  else if (!EqualNoCase(version_, "1.1.0") && !EqualNoCase(version_, "1.1.1") && !EqualNoCase(version_, "1.3.0"))
    m = "Error: OGC WMS version number (" + version_ +
        ") is not supported. This WMS Client supports OGC WMS version 1.1.0, 1.1.1, and 1.3.0.";
  if (m.empty()) return;
  owner_->Status(m);
  ThrowA(m);
}

void WmsCapHandler::new_layer(const Attrs &a) {
  auto l = std::make_unique<WmsLayer>();
  // The parent: the last layer made at the current depth.
  l->parent = depth_ > 0 && static_cast<size_t>(depth_) < last_at_level_.size() ? last_at_level_[static_cast<size_t>(depth_)] : -1;
  l->level = ++depth_;
  l->index = static_cast<int>(wms_->layers.size());
  if (last_at_level_.size() <= static_cast<size_t>(depth_)) last_at_level_.resize(static_cast<size_t>(depth_) + 1, -1);
  last_at_level_[static_cast<size_t>(depth_)] = l->index;
  l->version = version_;
  l->update_seq = update_seq_;
  static const char *const names[] = {"queryable", "cascaded", "opaque", "noSubsets", "fixedWidth", "fixedHeight"};
  for (int i = 0; i < 6; ++i) get_attr(a, names[i], l->flags[static_cast<size_t>(i + 2)], &l->flag_present[static_cast<size_t>(i + 2)]);
  // Each layer owns its copies of the format lists.
  l->map_formats = getmap_formats_;
  l->feature_formats = getfi_formats_;
  layer_ = l.get();
  wms_->layers.push_back(std::move(l));
}

void WmsCapHandler::split_srs(const std::string &text) {
  // Words at blanks and commas; the first keeps the text's leading blanks.
  std::vector<std::string> words;
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    if (!first)
      while (i < text.size() && text[i] == ' ') ++i;
    size_t j = text.find_first_of(" ,", first ? text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' ') : i);
    if (j == std::string::npos) j = text.size();
    std::string w = text.substr(i, j - i);
    size_t e = w.find_last_not_of("\n\r ,");
    w = e == std::string::npos ? std::string() : w.substr(0, std::min<size_t>(e + 1, 1023));
    words.push_back(w);
    first = false;
    i = j + 1;
  }
  if (words.empty()) return;
  append_text(layer_->srs.back(), words[0]);
  for (size_t k = 1; k < words.size(); ++k)
    if (!words[k].empty()) layer_->srs.push_back(words[k]);
}

void WmsCapHandler::startElement(const XMLCh *, const XMLCh *local_x, const XMLCh *, const xc::Attributes &raw_attrs) {
  const Attrs a(raw_attrs);
  const ElementName &en = element_name(local_x);
  const std::string &name = en.lower;
  const int e = en.id;
  // 1. the root
  if (section_ != S_CAP && (e == W_WMS_CAPABILITIES || e == W_WMT_MS_CAPABILITIES)) {
    section_ = S_CAP;
    check_version(a);
  }
  // 2. request sections
  if (e == W_GETMAP) {
    getmap_formats_.clear();
    section_ = S_REQUEST;
    sub_ = SUB_GETMAP;
  } else if (e == W_GETFEATUREINFO) {
    getfi_formats_.clear();
    section_ = S_REQUEST;
    sub_ = SUB_GETFI;
  }
  // 3. a layer
  if (e == W_LAYER) {
    section_ = S_LAYER;
    sub_ = SUB_LAYER;
  }
  // 4. layer sub-elements
  if (in_layer()) {
    struct { int name; int code; } subs[] = {
        {W_CRS, SUB_CRS}, {W_LATLONBOUNDINGBOX, SUB_LATLON}, {W_EX_GEOGRAPHICBOUNDINGBOX, SUB_GEO},
        {W_BOUNDINGBOX, SUB_BBOX}, {W_EXTENT, SUB_EXTENT}, {W_DIMENSION, SUB_DIM}, {W_AUTHORITYURL, SUB_AUTH},
        {W_IDENTIFIER, SUB_IDENT}, {W_DATAURL, SUB_DATA}, {W_FEATURELISTURL, SUB_FEATURE}};
    if (e == W_KEYWORDLIST && section_ == S_LAYER) sub_ = SUB_KEYWORDLIST;
    if (e == W_METADATAURL && section_ == S_LAYER) sub_ = SUB_META;
    for (auto &s : subs)
      if (e == s.name) sub_ = s.code;
    if (e == W_SRS && sub_ != SUB_SRS && sub_ != SUB_BBOX) sub_ = SUB_SRS;
    if (e == W_ATTRIBUTION && sub_ != SUB_ATTR) sub_ = SUB_ATTR;
    if (e == W_STYLE && sub_ != SUB_STYLE) sub_ = SUB_STYLE;
    if (sub_ == SUB_ATTR && e == W_LOGOURL) inner_ = IN_LOGO;
    if (sub_ == SUB_STYLE && e == W_LEGENDURL) inner_ = IN_LEGEND;
    if (sub_ == SUB_STYLE && e == W_STYLESHEETURL) inner_ = IN_SHEET;
    if (sub_ == SUB_STYLE && e == W_STYLEURL) inner_ = IN_STYLEURL;
  }
  // 5. formats of the request section
  if (e == W_FORMAT && sub_ == SUB_GETMAP) {
    getmap_formats_.emplace_back();
    set_text(1004, &getmap_formats_.back());
  } else if (e == W_FORMAT && sub_ == SUB_GETFI) {
    getfi_formats_.emplace_back();
    set_text(1006, &getfi_formats_.back());
  }
  // 6. service and exception documents
  if (e == W_SERVICE && section_ != S_SERVICE) section_ = S_SERVICE;
  else if (e == W_SERVICEEXCEPTIONREPORT) section_ = S_SER;
  else if (e == W_EXCEPTIONREPORT) section_ = S_ER;
  // 7. the layer record
  if (e == W_LAYER) new_layer(a);
  WmsLayer *l = layer_;
  // 8. directly in a layer
  if (l && sub_ == SUB_LAYER) {
    if (e == W_NAME) set_text(1039, &l->name);
    else if (e == W_TITLE) set_text(1040, &l->title);
    else if (e == W_ABSTRACT) set_text(1041, &l->abstract);
    else if (e == W_MINSCALEDENOMINATOR) {
      set_text(1042, &l->flags[0]);
      l->flag_present[0] = 1;
    } else if (e == W_MAXSCALEDENOMINATOR) {
      set_text(1043, &l->flags[1]);
      l->flag_present[1] = 1;
    } else if (e == W_SCALEHINT) {
      get_attr(a, "min", l->flags[0], &l->flag_present[0]);
      get_attr(a, "max", l->flags[1], &l->flag_present[1]);
    }
  }
  if (l) {
    switch (sub_) {
      case SUB_KEYWORDLIST:
        if (e == W_KEYWORD) {
          l->keywords.emplace_back();
          set_text(1045, &l->keywords.back());
        }
        break;
      case SUB_SRS:
        if (e == W_SRS) {
          l->srs.emplace_back();
          set_text(1049, nullptr);
        }
        break;
      case SUB_CRS:
        if (e == W_CRS) {
          l->crs.emplace_back();
          set_text(1047, &l->crs.back());
        }
        break;
      case SUB_LATLON:
        get_attr(a, "minx", l->latlon[0]);
        get_attr(a, "miny", l->latlon[1]);
        get_attr(a, "maxx", l->latlon[2]);
        get_attr(a, "maxy", l->latlon[3]);
        if (e == W_LATLONBOUNDINGBOX) l->latlon_present++;
        break;
      case SUB_GEO:
        if (e == W_WESTBOUNDLONGITUDE) set_text(1051, &l->geo[0]);
        else if (e == W_EASTBOUNDLONGITUDE) set_text(1052, &l->geo[1]);
        else if (e == W_SOUTHBOUNDLATITUDE) set_text(1053, &l->geo[2]);
        else if (e == W_NORTHBOUNDLATITUDE) set_text(1054, &l->geo[3]);
        else if (e == W_EX_GEOGRAPHICBOUNDINGBOX) l->geo_present++;
        break;
      case SUB_BBOX:
        if (e == W_BOUNDINGBOX) {
          l->bboxes.emplace_back();
          auto &b = l->bboxes.back();
          static const char *const names[] = {"CRS", "SRS", "minx", "miny", "maxx", "maxy", "resx", "resy"};
          for (size_t i = 0; i < 8; ++i) get_attr(a, names[i], b[i]);
        }
        break;
      case SUB_EXTENT:
        if (e == W_EXTENT) {
          l->extents.emplace_back();
          auto &x = l->extents.back();
          get_attr(a, "name", x[0]);
          get_attr(a, "default", x[1]);
          get_attr(a, "nearestValue", x[2]);
          set_text(1060, &x[3]);
        }
        break;
      case SUB_DIM:
        if (e == W_DIMENSION) {
          l->dimensions.emplace_back();
          auto &d = l->dimensions.back();
          static const char *const names[] = {"name", "units", "unitSymbol", "default", "multipleValues",
                                              "nearestValue", "current"};
          for (size_t i = 0; i < 7; ++i) get_attr(a, names[i], d[i]);
          set_text(1058, &d[7]);
        }
        break;
      case SUB_ATTR:
        if (e == W_ATTRIBUTION) l->attribution_present++;
        if (inner_ == IN_LOGO) {
          if (e == W_FORMAT) set_text(1065, &l->attribution[2]);
          else if (e == W_ONLINERESOURCE) get_attr(a, "href", l->attribution[3]);
          else if (e == W_LOGOURL) {
            get_attr(a, "width", l->attribution[4]);
            get_attr(a, "height", l->attribution[5]);
          }
        } else if (e == W_TITLE) {
          set_text(1062, &l->attribution[0]);
        } else if (e == W_ONLINERESOURCE) {
          get_attr(a, "href", l->attribution[1]);
        }
        break;
      case SUB_AUTH:
        if (e == W_AUTHORITYURL) {
          l->authorities.emplace_back();
          get_attr(a, "name", l->authorities.back()[0]);
        } else if (e == W_ONLINERESOURCE && !l->authorities.empty()) {
          get_attr(a, "href", l->authorities.back()[1]);
        }
        break;
      case SUB_IDENT:
        if (e == W_IDENTIFIER) {
          l->identifiers.emplace_back();
          get_attr(a, "authority", l->identifiers.back()[1]);
          set_text(1068, &l->identifiers.back()[0]);
        }
        break;
      case SUB_META:
        if (e == W_METADATAURL) {
          l->metadata_urls.emplace_back();
          get_attr(a, "type", l->metadata_urls.back()[0]);
        } else if (!l->metadata_urls.empty() && e == W_ONLINERESOURCE) {
          get_attr(a, "href", l->metadata_urls.back()[2]);
        } else if (!l->metadata_urls.empty() && e == W_FORMAT) {
          set_text(1070, &l->metadata_urls.back()[1]);
        }
        break;
      case SUB_DATA:
      case SUB_FEATURE: {
        auto &list = sub_ == SUB_DATA ? l->data_urls : l->feature_urls;
        if (e == (sub_ == SUB_DATA ? W_DATAURL : W_FEATURELISTURL)) list.emplace_back();
        else if (!list.empty() && e == W_ONLINERESOURCE) get_attr(a, "href", list.back()[1]);
        else if (!list.empty() && e == W_FORMAT) set_text(sub_ == SUB_DATA ? 1072 : 1074, &list.back()[0]);
        break;
      }
      case SUB_STYLE:
        if (e == W_STYLE) {
          l->styles.emplace_back();
        } else if (!l->styles.empty()) {
          auto &s = l->styles.back();
          if (inner_ == IN_LEGEND) {
            if (e == W_FORMAT) set_text(1080, &s[3]);
            else if (e == W_ONLINERESOURCE) get_attr(a, "href", s[4]);
            else if (e == W_LEGENDURL) {
              get_attr(a, "width", s[5]);
              get_attr(a, "height", s[6]);
            }
          } else if (inner_ == IN_SHEET) {
            if (e == W_FORMAT) set_text(1082, &s[7]);
            else if (e == W_ONLINERESOURCE) get_attr(a, "href", s[8]);
          } else if (inner_ == IN_STYLEURL) {
            if (e == W_FORMAT) set_text(1084, &s[9]);
            else if (e == W_ONLINERESOURCE) get_attr(a, "href", s[10]);
          } else if (e == W_NAME) {
            set_text(1076, &s[0]);
          } else if (e == W_TITLE) {
            set_text(1077, &s[1]);
          } else if (e == W_ABSTRACT) {
            set_text(1078, &s[2]);
          }
        }
        break;
      default:
        break;
    }
  }
  // 20, 21. exception documents
  if (section_ == S_SER || section_ == S_ER) {
    exception_element(section_, name, a, text_state_);
    target_ = nullptr;
  }
  // 22. the service section
  if (section_ == S_SERVICE && e != W_SERVICE) {
    if (!wms_->service) wms_->service = std::make_unique<WmsService>();
    auto &it = wms_->service->items;
    if (e == W_NAME) set_text(1008, &it[0]);
    else if (e == W_TITLE) set_text(1009, &it[1]);
    else if (e == W_ABSTRACT) set_text(1010, &it[2]);
    else if (e == W_ONLINERESOURCE) {
      get_attr(a, "href", it[5]);
      set_text(1012, &it[5]);
    } else if (e == W_KEYWORD) {
      wms_->service->keywords.emplace_back();
      set_text(1011, &wms_->service->keywords.back());
    } else {
      for (size_t i = 0; i < 17; ++i)
        if (e == kServiceItems[i]) set_text(static_cast<int>(1013 + i), &it[6 + i]);
    }
  }
}

void WmsCapHandler::characters(const XMLCh *chars, const XMLSize_t n) {
  if (!text_state_) return;
  std::string t = to_utf8(chars, n);
  if (exception_text(text_state_, t)) return;
  if (t.empty()) return;
  if (text_state_ == 1049) {
    if (layer_ && !layer_->srs.empty()) split_srs(t);
    return;
  }
  if (target_) append_text(*target_, t);
}

void WmsCapHandler::endElement(const XMLCh *, const XMLCh *local_x, const XMLCh *) {
  const int e = element_name(local_x).id;
  text_state_ = 0;
  target_ = nullptr;
  if ((section_ == S_CAP && (e == W_WMS_CAPABILITIES || e == W_WMT_MS_CAPABILITIES)) || e == W_GETMAP ||
      e == W_GETFEATUREINFO || (section_ == S_SER && e == W_SERVICEEXCEPTIONREPORT) ||
      (section_ == S_ER && e == W_EXCEPTIONREPORT) || (section_ == S_SERVICE && e == W_SERVICE)) {
    section_ = S_NONE;
    sub_ = SUB_NONE;
    inner_ = IN_NONE;
  }
  if (e == W_LAYER && depth_ > 0) --depth_;
  static const struct { int name; int code; } ends[] = {
      {W_KEYWORDLIST, SUB_KEYWORDLIST}, {W_CRS, SUB_CRS}, {W_LATLONBOUNDINGBOX, SUB_LATLON},
      {W_EX_GEOGRAPHICBOUNDINGBOX, SUB_GEO}, {W_BOUNDINGBOX, SUB_BBOX}, {W_EXTENT, SUB_EXTENT},
      {W_DIMENSION, SUB_DIM}, {W_ATTRIBUTION, SUB_ATTR}, {W_AUTHORITYURL, SUB_AUTH}, {W_IDENTIFIER, SUB_IDENT},
      {W_METADATAURL, SUB_META}, {W_DATAURL, SUB_DATA}, {W_FEATURELISTURL, SUB_FEATURE}, {W_STYLE, SUB_STYLE}};
  bool end_sub = e == W_LAYER;
  for (auto &s : ends)
    if (e == s.name && sub_ == s.code) end_sub = true;
  if (end_sub) {
    sub_ = SUB_NONE;
    inner_ = IN_NONE;
  }
  if ((sub_ == SUB_ATTR && e == W_LOGOURL) ||
      (sub_ == SUB_STYLE && (e == W_LEGENDURL || e == W_STYLESHEETURL || e == W_STYLEURL)))
    inner_ = IN_NONE;
}

// ---- inheritance

void COgcWms::InheritLayers() {
  if (layers.size() < 2) return;
  auto pass = [this](auto &&take) {
    for (size_t i = 1; i < layers.size(); ++i) {
      WmsLayer &c = *layers[i];
      if (c.parent < 0) continue;
      if (static_cast<size_t>(c.parent) >= layers.size()) ThrowA("Error: Invalid index in OgcWcsGetLayer call");
      take(c, *layers[static_cast<size_t>(c.parent)]);
    }
  };
  auto add_missing = [](std::vector<std::string> &mine, const std::vector<std::string> &theirs) {
    for (const std::string &t : theirs) {
      bool has = false;
      for (const std::string &m : mine)
        if (EqualNoCase(m, t)) has = true;
      if (!has) mine.push_back(t);
    }
  };
  const std::string &v = layers[0]->version;
  pass([](WmsLayer &c, WmsLayer &p) { c.styles.insert(c.styles.end(), p.styles.begin(), p.styles.end()); });
  pass([&](WmsLayer &c, WmsLayer &p) { add_missing(c.crs, p.crs); });
  pass([&](WmsLayer &c, WmsLayer &p) { add_missing(c.srs, p.srs); });
  pass([](WmsLayer &c, WmsLayer &p) {
    if (!c.geo_present && p.geo_present) {
      c.geo = p.geo;
      c.geo_present = 1;
    }
  });
  pass([](WmsLayer &c, WmsLayer &p) {
    if (!c.latlon_present && p.latlon_present) {
      c.latlon = p.latlon;
      c.latlon_present = 1;
    }
  });
  if (EqualNoCase(v, "1.3.0"))
    pass([](WmsLayer &c, WmsLayer &p) {
      if (c.dimensions.empty() && !p.dimensions.empty()) c.dimensions.push_back(p.dimensions[0]);
    });
  if (EqualNoCase(v, "1.1.1")) {
    pass([](WmsLayer &c, WmsLayer &p) {
      for (const auto &d : p.dimensions) {
        std::array<std::string, 8> x{};
        x[0] = d[0];
        x[1] = d[1];
        x[2] = d[2];
        c.dimensions.push_back(x);
      }
    });
    pass([](WmsLayer &c, WmsLayer &p) {
      if (c.extents.empty() && !p.extents.empty()) c.extents.push_back(p.extents[0]);
    });
  }
  pass([](WmsLayer &c, WmsLayer &p) {
    if (c.bboxes.empty() && !p.bboxes.empty()) c.bboxes.push_back(p.bboxes[0]);
  });
  pass([](WmsLayer &c, WmsLayer &p) {
    if (!c.attribution_present && p.attribution_present) c.attribution = p.attribution;
  });
  pass([](WmsLayer &c, WmsLayer &p) {
    c.authorities.insert(c.authorities.end(), p.authorities.begin(), p.authorities.end());
  });
  for (size_t k = 0; k < 8; ++k)
    pass([k](WmsLayer &c, WmsLayer &p) {
      if (!c.flag_present[k] && p.flag_present[k]) c.flags[k] = p.flags[k];
    });
}

// ---- requests

std::string COgcBase::Fetch(const std::string &store_name, const char *none_error, const char *missing_error,
                            const char *written) {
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
    o.CopyToStore(path, o.cap_file);
  }
  if (url) {
    o.request = url;
    o.CurlSetQuery(o.request);
    o.CurlSetResponseFile(o.cap_file);
    o.Status(std::string("Sending Http Get Request: ") + url);
    o.CurlHttpGet(url);
    o.Status("url response written to: " + o.CurlGetResponseFile());
    return false;
  }
  if (!path) {
    std::string file = o.Fetch(o.cap_file, "Error: failed to get a capabilities doc",
                               "Error: Get Capabilities request failed to retrieve an xml file.",
                               "Get Capabilites response written to: ");
    o.FailOnHtml();
    o.Status("Parsing GetCapabilities XML doc...");
    o.ParseXml(handler, file, schema, validation, true);
  }
  return true;
}

void COgcWms::GetCapabilities(const char *path, const char *url, int schema, int validation, bool no_inherit) {
  ClearRecords();
  request.clear();
  response_path.clear();
  WmsCapHandler handler(this);
  if (!capabilities(*this, handler, "WMS", path, url, schema, validation)) return;
  cursor = 0;
  if (!no_inherit) InheritLayers();
  Status("Number of layers found: " + std::to_string(layers.size()) + ".");
  Status("Get Capabilites request completed.");
}

// Whether a GetMap request asks for a map format that is itself XML.
bool xml_map_format(const std::string &params) {
  size_t i = FindNoCase("&" + params, "&FORMAT=");
  if (i == std::string::npos) return false;
  std::string f = lower(("&" + params).substr(i, ("&" + params).find('&', i) - i));
  for (const char *x : {"xml", "kml", "svg", "gml"})
    if (f.find(x) != std::string::npos) return true;
  return false;
}

std::string COgcWms::GetMap(const std::string &params) {
  service_exception.clear();
  exception_report.clear();
  response_path.clear();
  request = "Version=" + version + "&Service=WMS&Request=GetMap&" + params;
  CurlSetQuery(request);
  std::string file = Fetch(file2, "Error: failed to get a Map", "Error: Get Map request failed to retrieve a data file.",
                           "Map file written to: ");
  if (FindNoCase(file_extension(), "xml") != std::string::npos) {
    WmsCapHandler handler(this);
    ParseXml(handler, file, 0, 0, true);
    // An XML answer to a request for an XML map format (SVG, KML, GML) that
    // is no exception report is the map.
    if (!xml_map_format(params)) ThrowB("Error: Recieved an XML file instead of a Map.", file_extension());
  }
  FailOnHtml();
  Status("Get Map request completed.");
  return file;
}

std::string COgcWms::GetFeatureInfo(const std::string &params) {
  service_exception.clear();
  exception_report.clear();
  response_path.clear();
  request = "Version=" + version + "&Service=WMS&Request=GetFeatureInfo&" + params;
  CurlSetQuery(request);
  std::string file = Fetch(file3, "Error: failed to get a Feature Info",
                           "Error: GetFeatureInfo request failed to retrieve a data file.",
                           "Feature Info file written to: ");
  Status("Get Feature Info request completed.");
  return file;
}

// ---- the coverage service: records, object and document handlers

struct WcsBrief {
  std::string index, version, update_seq, name, description, label, srs_name, pos1, dims1, pos2, dims2, tpos1, tpos2;
  std::vector<std::string> keywords;
};

// name, label, description, individual name, organisation name, position
// name, voice, facsimile, delivery point, city, administrative area, postal
// code, country, e-mail address, online resource, fees, access constraints
struct WcsService {
  std::array<std::string, 17> items;
  std::vector<std::string> keywords;
};

struct WcsEnvelope {
  std::string srs_name, pos1, dims1, pos2, dims2, tpos1, tpos2;
};
struct WcsGrid {
  std::string rectified, dimension, srs_name, low, high;
  std::vector<std::string> axis_names;
  std::string origin;
  std::vector<std::string> offsets;
};
struct WcsTimePos {
  std::string position, frame, calendar, indeterminate;
};
struct WcsTimePeriod {
  std::string begin, end, resolution, frame, calendar, indeterminate;
};
struct WcsInterval {
  std::string min, max, res;
};
struct WcsRangeSet {
  std::string description, label, name;
  std::deque<WcsInterval> null_intervals;
  std::vector<std::string> null_values;
};
struct WcsAxis {
  std::string name, label, description, def;
  std::vector<std::string> single_values;
  std::deque<WcsInterval> intervals;
};
struct WcsOffering {
  std::string index, version, update_seq, description, name, label;
  WcsEnvelope lonlat;
  std::deque<WcsEnvelope> envelopes;
  std::deque<WcsGrid> grids;
  std::deque<WcsTimePos> positions;
  std::deque<WcsTimePeriod> periods;
  WcsRangeSet range;
  std::deque<WcsAxis> axes;
  std::array<std::vector<std::string>, 4> crs;  // request-response, request, response, native
  std::vector<std::string> formats;
  std::string native_format;
  std::vector<std::string> interpolations;
  std::string default_interpolation;
};

class COgcWcs : public COgcBase {
 public:
  COgcWcs() { version = "1.0.0"; }
  ~COgcWcs() override { CurlCleanup(); }
  std::unique_ptr<WcsService> service;
  std::deque<WcsBrief> briefs;
  size_t brief_cursor = 0;
  std::deque<WcsOffering> offerings;
  int coverage_count = 0;

  void ClearRecords() {
    service.reset();
    briefs.clear();
    brief_cursor = 0;
    service_exception.clear();
    exception_report.clear();
  }
  void GetCapabilities(const char *path, const char *url, int schema, int validation);
  void DescribeCoverage(const std::vector<std::string> &names, const char *path, int schema, int validation);
  std::string GetCoverage(const std::string &params);
};

// The text of an element goes to a field, or to the last entry of a list.
struct TextTarget {
  std::string *field = nullptr;
  std::vector<std::string> *list = nullptr;
  bool split = false;  // words of the text become entries (CRS and format lists)
};

// Appends text to a list's last entry; with split, every further word at
// blanks and commas becomes an entry of its own.
void list_text(std::vector<std::string> &list, const std::string &text, bool split) {
  if (list.empty()) list.emplace_back();
  if (!split || text.find_first_of(" ,") == std::string::npos) {
    append_text(list.back(), text, split);
    return;
  }
  bool first = true;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of(" ,", i);
    if (j == std::string::npos) j = text.size();
    std::string w = text.substr(i, std::min<size_t>(j - i, 1023));
    size_t e = w.find_last_not_of("\n\r ,");
    w = e == std::string::npos ? std::string() : w.substr(0, e + 1);
    if (first) append_text(list.back(), w);
    else if (!w.empty()) list.push_back(w);
    first = false;
    i = j + 1;
  }
}

// What both coverage handlers share: the root's version check, the
// collection of text into the target and the exception documents.
class WcsSaxHelper : public SaxHelper {
 public:
  explicit WcsSaxHelper(COgcWcs *owner) : SaxHelper(owner), wcs_(owner) {}

  void characters(const XMLCh *chars, const XMLSize_t n) override {
    if (!text_state_) return;
    std::string t = to_utf8(chars, n);
    if (exception_text(text_state_, t) || t.empty()) return;
    if (target_.field) append_text(*target_.field, t);
    else if (target_.list) list_text(*target_.list, t, target_.split);
  }

 protected:
  COgcWcs *wcs_;
  int text_state_ = 0;
  TextTarget target_;
  std::string version_, update_seq_;

  void collect(std::string &field) {
    text_state_ = 1;
    target_ = TextTarget{&field, nullptr, false};
  }
  void collect_entry(std::vector<std::string> &list, bool split = false) {
    list.emplace_back();
    text_state_ = 1;
    target_ = TextTarget{nullptr, &list, split};
  }
  void end_text() {
    text_state_ = 0;
    target_ = TextTarget{};
  }
  void check_version(const Attrs &a) {
    get_attr(a, "version", version_);
    get_attr(a, "updateSequence", update_seq_);
    std::string m;
    if (version_.empty()) m = "Error: The WCS_Capabilities Version number attribute is missing.";
    else if (!EqualNoCase(version_, "1.0.0"))
      m = "Error: OGC WCS version number (" + version_ +
          ") is not supported. This WCS Client supports OGC WCS version 1.0.0.";
    if (m.empty()) return;
    owner_->Status(m);
    ThrowA(m);
  }
  // pos, its dimension and timePosition into a box (the first two of each).
  void box_element(const std::string &e, const Attrs &a, std::string &pos1, std::string &dims1,
                   std::string &pos2, std::string &dims2, std::string &tpos1, std::string &tpos2) {
    if (e == "pos") {
      if (pos_count_ < 2) {
        get_attr(a, "dimension", pos_count_ == 0 ? dims1 : dims2);
        collect(pos_count_ == 0 ? pos1 : pos2);
      }
      ++pos_count_;
    } else if (e == "timeposition") {
      if (time_count_ < 2) collect(time_count_ == 0 ? tpos1 : tpos2);
      ++time_count_;
    }
  }
  int pos_count_ = 0, time_count_ = 0;
};

class WcsCapHandler : public WcsSaxHelper {
 public:
  using WcsSaxHelper::WcsSaxHelper;

  void startElement(const XMLCh *, const XMLCh *local_x, const XMLCh *, const xc::Attributes &raw_attrs) override {
    const Attrs a(raw_attrs);
    const std::string e = lower_name(local_x);
    if (e == "wcs_capabilities" && section_ != CAP) {
      section_ = CAP;
      check_version(a);
    } else if (e == "contentmetadata") {
      section_ = CONTENT;
    } else if (e == "service" && section_ != SERVICE) {
      section_ = SERVICE;
    } else if (e == "serviceexceptionreport") {
      section_ = 13;
    } else if (e == "exceptionreport") {
      section_ = 15;
    }
    if (section_ == CONTENT) {
      if (e == "coverageofferingbrief") {
        wcs_->briefs.emplace_back();
        brief_ = &wcs_->briefs.back();
        brief_->index = std::to_string(wcs_->briefs.size() - 1);
        brief_->version = version_;
        brief_->update_seq = update_seq_;
        pos_count_ = time_count_ = 0;
      } else if (brief_) {
        if (e == "name") collect(brief_->name);
        else if (e == "label") collect(brief_->label);
        else if (e == "description") collect(brief_->description);
        else if (e == "keyword") collect_entry(brief_->keywords);
        else if (e == "lonlatenvelope") get_attr(a, "srsName", brief_->srs_name);
        else
          box_element(e, a, brief_->pos1, brief_->dims1, brief_->pos2, brief_->dims2, brief_->tpos1, brief_->tpos2);
      }
    } else if (section_ == 13 || section_ == 15) {
      exception_element(section_, e, a, text_state_);
    } else if (section_ == SERVICE && e != "service") {
      if (!wcs_->service) wcs_->service = std::make_unique<WcsService>();
      static const char *const names[] = {"name", "label", "description", "individualname", "organisationname",
                                          "positionname", "voice", "facsimile", "deliverypoint", "city",
                                          "administrativearea", "postalcode", "country", "electronicmailaddress",
                                          "onlineresource", "fees", "accessconstraints"};
      auto &it = wcs_->service->items;
      if (e == "keyword") collect_entry(wcs_->service->keywords);
      for (size_t i = 0; i < 17; ++i)
        if (e == names[i]) {
          if (i == 14) get_attr(a, "href", it[i]);
          collect(it[i]);
        }
    }
  }

  void endElement(const XMLCh *, const XMLCh *local_x, const XMLCh *) override {
    const std::string e = lower_name(local_x);
    end_text();
    if ((e == "wcs_capabilities" && section_ == CAP) || (e == "contentmetadata" && section_ == CONTENT) ||
        (e == "service" && section_ == SERVICE) || (e == "serviceexceptionreport" && section_ == 13) ||
        (e == "exceptionreport" && section_ == 15))
      section_ = 0;
  }

 private:
  enum { CAP = 1, CONTENT = 2, SERVICE = 3 };
  int section_ = 0;
  WcsBrief *brief_ = nullptr;
};

class WcsDesCovHandler : public WcsSaxHelper {
 public:
  using WcsSaxHelper::WcsSaxHelper;

  void startElement(const XMLCh *, const XMLCh *local_x, const XMLCh *, const xc::Attributes &raw_attrs) override {
    const Attrs a(raw_attrs);
    const std::string raw = to_utf8(local_x);
    const std::string e = lower(raw);
    // Section and sub-state changes.
    if (e == "coveragedescription") section_ = DESC;
    else if (e == "coverageoffering") section_ = OFFER;
    else if (e == "lonlatenvelope") {
      section_ = LONLAT;
      pos_count_ = time_count_ = 0;
    } else if (e == "spatialdomain") section_ = SPATIAL;
    else if (section_ == SPATIAL && (e == "envelope" || e == "envelopewithtimeperiod")) {
      sub_ = ENVELOPE;
      pos_count_ = time_count_ = 0;
    } else if (section_ == SPATIAL && (e == "grid" || e == "rectifiedgrid")) sub_ = GRID;
    else if (e == "temporaldomain") section_ = TEMPORAL;
    else if (raw == "RangeSet") section_ = RANGE;
    else if (section_ == RANGE && e == "nullvalues") {
      sub_ = NULLS;
      interval_ = nullptr;
    } else if (section_ == RANGE && raw == "AxisDescription") sub_ = AXIS;
    else if (e == "supportedcrss") section_ = CRSS;
    else if (e == "supportedformats") section_ = FORMATS;
    else if (e == "supportedinterpolations") section_ = INTERPOLATIONS;
    else if (e == "serviceexceptionreport") section_ = 13;
    else if (e == "exceptionreport") section_ = 15;

    WcsOffering *o = offering_;
    switch (section_) {
      case DESC:
        if (e == "coveragedescription") check_version(a);
        break;
      case OFFER:
        if (e == "coverageoffering") {
          wcs_->offerings.emplace_back();
          offering_ = o = &wcs_->offerings.back();
          o->index = std::to_string(wcs_->offerings.size() - 1);
          o->version = version_;
          o->update_seq = update_seq_;
          envelope_ = nullptr;
          grid_ = nullptr;
          period_ = nullptr;
          axis_ = nullptr;
          interval_ = nullptr;
        } else if (o) {
          if (e == "name") collect(o->name);
          else if (e == "label") collect(o->label);
          else if (e == "description") collect(o->description);
        }
        break;
      case LONLAT:
        if (!o) break;
        if (e == "lonlatenvelope") get_attr(a, "srsName", o->lonlat.srs_name);
        else box_element(e, a, o->lonlat.pos1, o->lonlat.dims1, o->lonlat.pos2, o->lonlat.dims2, o->lonlat.tpos1,
                         o->lonlat.tpos2);
        break;
      case SPATIAL:
        if (!o) break;
        if (sub_ == ENVELOPE) {
          if (e == "envelope" || e == "envelopewithtimeperiod") {
            o->envelopes.emplace_back();
            envelope_ = &o->envelopes.back();
            get_attr(a, "srsName", envelope_->srs_name);
          } else if (envelope_) {
            box_element(e, a, envelope_->pos1, envelope_->dims1, envelope_->pos2, envelope_->dims2, envelope_->tpos1,
                        envelope_->tpos2);
          }
        } else if (sub_ == GRID) {
          if (e == "grid" || e == "rectifiedgrid") {
            o->grids.emplace_back();
            grid_ = &o->grids.back();
            get_attr(a, "dimension", grid_->dimension);
            get_attr(a, "srsName", grid_->srs_name);
            grid_->rectified = e == "grid" ? "No" : "Yes";
          } else if (grid_) {
            if (e == "low") collect(grid_->low);
            else if (e == "high") collect(grid_->high);
            else if (e == "pos") collect(grid_->origin);
            else if (e == "axisname") collect_entry(grid_->axis_names);
            else if (e == "offsetvector") collect_entry(grid_->offsets);
          }
        }
        break;
      case TEMPORAL:
        if (!o) break;
        if (e == "timeposition") {
          o->positions.emplace_back();
          WcsTimePos &p = o->positions.back();
          get_attr(a, "frame", p.frame);
          get_attr(a, "calendarEraName", p.calendar);
          get_attr(a, "indeterminatePosition", p.indeterminate);
          collect(p.position);
        } else if (e == "timeperiod") {
          o->periods.emplace_back();
          period_ = &o->periods.back();
        } else if (period_) {
          if (e == "beginposition") {
            get_attr(a, "frame", period_->frame);
            get_attr(a, "calendarEraName", period_->calendar);
            get_attr(a, "indeterminatePosition", period_->indeterminate);
            collect(period_->begin);
          } else if (e == "endposition") {
            collect(period_->end);
          } else if (e == "timeresolution") {
            collect(period_->resolution);
          }
        }
        break;
      case RANGE:
        if (!o) break;
        if (sub_ == AXIS) {
          if (raw == "AxisDescription") {
            o->axes.emplace_back();
            axis_ = &o->axes.back();
            interval_ = nullptr;
          } else if (axis_) {
            if (e == "interval") {
              axis_->intervals.emplace_back();
              interval_ = &axis_->intervals.back();
            } else if (e == "name") collect(axis_->name);
            else if (e == "label") collect(axis_->label);
            else if (e == "description") collect(axis_->description);
            else if (e == "singlevalue") collect_entry(axis_->single_values);
            else if (e == "default") collect(axis_->def);
            else interval_text(e);
          }
        } else if (sub_ == NULLS) {
          if (e == "singlevalue") collect_entry(o->range.null_values);
          else if (e == "interval") {
            o->range.null_intervals.emplace_back();
            interval_ = &o->range.null_intervals.back();
          } else interval_text(e);
        } else {
          if (e == "name") collect(o->range.name);
          else if (e == "label") collect(o->range.label);
          else if (e == "description") collect(o->range.description);
        }
        break;
      case CRSS: {
        if (!o) break;
        static const char *const lists[] = {"requestresponsecrss", "requestcrss", "responsecrss", "nativecrss"};
        for (size_t i = 0; i < 4; ++i)
          if (e == lists[i]) collect_entry(o->crs[i], true);
        break;
      }
      case FORMATS:
        if (!o) break;
        if (e == "supportedformats") get_attr(a, "nativeFormat", o->native_format);
        else if (e == "formats") collect_entry(o->formats, true);
        break;
      case INTERPOLATIONS:
        if (!o) break;
        if (e == "supportedinterpolations") get_attr(a, "default", o->default_interpolation);
        else if (e == "interpolationmethod") collect_entry(o->interpolations);
        break;
      case 13:
      case 15:
        exception_element(section_, e, a, text_state_);
        break;
      default:
        break;
    }
  }

  void endElement(const XMLCh *, const XMLCh *local_x, const XMLCh *) override {
    const std::string raw = to_utf8(local_x);
    const std::string e = lower(raw);
    end_text();
    struct End { const char *name; int section; bool exact; };
    static const End ends[] = {{"coveragedescription", DESC, false}, {"coverageoffering", OFFER, false},
                               {"lonlatenvelope", LONLAT, false}, {"spatialdomain", SPATIAL, false},
                               {"temporaldomain", TEMPORAL, false}, {"RangeSet", RANGE, true},
                               {"supportedcrss", CRSS, false}, {"supportedformats", FORMATS, false},
                               {"supportedinterpolations", INTERPOLATIONS, false},
                               {"serviceexceptionreport", 13, false}, {"exceptionreport", 15, false}};
    for (const End &x : ends)
      if (section_ == x.section && (x.exact ? raw == x.name : e == x.name)) {
        section_ = 0;
        sub_ = 0;
      }
    if ((section_ == SPATIAL && (e == "envelope" || e == "envelopewithtimeperiod" || e == "grid" || e == "rectifiedgrid")) ||
        (section_ == RANGE && (raw == "AxisDescription" || e == "nullvalues")))
      sub_ = 0;
    if (section_ == TEMPORAL && e == "timeperiod") period_ = nullptr;
  }

 private:
  enum { DESC = 1, OFFER, LONLAT, SPATIAL, TEMPORAL, RANGE, CRSS, FORMATS, INTERPOLATIONS };
  enum { ENVELOPE = 1, GRID, NULLS, AXIS };
  int section_ = 0, sub_ = 0;
  WcsOffering *offering_ = nullptr;
  WcsEnvelope *envelope_ = nullptr;
  WcsGrid *grid_ = nullptr;
  WcsTimePeriod *period_ = nullptr;
  WcsAxis *axis_ = nullptr;
  WcsInterval *interval_ = nullptr;

  void interval_text(const std::string &e) {
    if (!interval_) return;
    if (e == "min") collect(interval_->min);
    else if (e == "max") collect(interval_->max);
    else if (e == "res") collect(interval_->res);
  }
};

void COgcWcs::GetCapabilities(const char *path, const char *url, int schema, int validation) {
  ClearRecords();
  request.clear();
  response_path.clear();
  WcsCapHandler handler(this);
  if (!capabilities(*this, handler, "WCS", path, url, schema, validation)) return;
  brief_cursor = 0;
  Status("Number of brief coverage decriptions found: " + std::to_string(briefs.size()) + ".");
  Status("Get Capabilites request completed.");
}

void COgcWcs::DescribeCoverage(const std::vector<std::string> &names, const char *path, int schema, int validation) {
  service_exception.clear();
  exception_report.clear();
  offerings.clear();
  request.clear();
  response_path.clear();
  if (!names.empty()) {
    // The whole list, however long: a cut list would ask for other coverages.
    std::string list = names[0];
    for (size_t i = 1; i < names.size(); ++i) list += "," + names[i];
    request = "Version=" + version + "&Service=WCS&Request=DescribeCoverage&Coverage=" + list;
    CurlSetQuery(request);
  }
  WcsDesCovHandler handler(this);
  if (path) {
    CheckFileExists(path, "Error: File does not exist.");
    Status(std::string("Parsing describe coverage from an XML existing file:") + path);
    ParseXml(handler, path, schema, validation, false);
    CopyToStore(path, file2);
  } else {
    std::string file = Fetch(file2, "Error: failed to get a describe coverage doc",
                             "Error: Describe Coverage request failed to retrieve an xml file.",
                             "Describe Coverage response written to: ");
    FailOnHtml();
    Status("Parsing Describe Coverage XML doc...");
    ParseXml(handler, file, schema, validation, true);
  }
  Status("Number of Describe Coverages found: " + std::to_string(offerings.size()) + ".");
  Status("Get DescribeCoverage request completed.");
}

std::string COgcWcs::GetCoverage(const std::string &params) {
  service_exception.clear();
  exception_report.clear();
  coverage_count = 0;
  request.clear();
  response_path.clear();
  request = "Version=" + version + "&Service=WCS&Request=GetCoverage&" + params;
  CurlSetQuery(request);
  CurlSetResponseFile(file3);
  request = CurlBuildUrl();
  Status("Sending Http Get Request: " + request);
  CurlHttpGet(request);
  coverage_count = 1;
  std::string file = CurlGetResponseFile();
  if (file.empty()) ThrowA("Error: failed to get a coverage");
  CheckFileExists(file, "Error: Get Coverage request failed to retrieve a data file.");
  Status("Coverage file written to: " + file);
  if (FindNoCase(file_extension(), "xml") != std::string::npos) {
    // A service exception document raises its own error; other XML is no coverage.
    std::deque<WcsBrief> keep_briefs;
    keep_briefs.swap(briefs);
    std::unique_ptr<WcsService> keep_service = std::move(service);
    WcsCapHandler handler(this);
    try {
      ParseXml(handler, file, 0, 0, true);
    } catch (...) {
      briefs.swap(keep_briefs);
      service = std::move(keep_service);
      throw;
    }
    briefs.swap(keep_briefs);
    service = std::move(keep_service);
    ThrowB("Error: Received an XML file instead of a coverage.", file_extension());
  }
  FailOnHtml();
  Status("Number of Coverages retrieved: " + std::to_string(coverage_count) + ".");
  Status("Get Coverage request completed.");
  return file;
}

// ---- binding and the error convention

// What tells the two classes apart in the code they share.
struct ServiceClass {
  const char *name;        // the class structure
  const char *tag;         // the tag holding the native object's address
  const char *unable;      // the text when no native object is found
  KWO_STRUCTDEF **def;
  const char *store;       // the application directory of the store
  const char *version_kw;  // the version keyword and the two extra file keywords
  const char *file2_kw, *file3_kw;
  const char *file2_err, *file3_err;
  const char *file2_name, *file3_name;
  const char *store_purpose;
};

KWO_STRUCTDEF *g_wcs_def = nullptr;

const ServiceClass kWms{"KWONETOGCWMS", "COGCWMSPTR", "Unable to acquire OGC WMS object", &g_wms_def,
                        "ogc_user_files_wms", "WMS_VERSION", "MAP_FILENAME", "FEATURE_INFO_FILENAME",
                        "Error: Map Filename can not be null.", "Error: Feature Info Filename can not be null.",
                        "map", "feature", "KWO OGC WMS files"};
const ServiceClass kWcs{"KWONETOGCWCS", "COGCWCSPTR", "Unable to acquire OGC WCS object", &g_wcs_def,
                        "ogc_user_files_wcs", "WCS_VERSION", "DESCRIBE_COVERAGE_FILENAME", "COVERAGE_FILENAME",
                        "Error: Describe Coverage Filename can not be null.", "Error: Coverage Filename can not be null.",
                        "descov", "cov", "ogc file store"};

// The slot of the object's native address; errors long-jump.
KWO_LONG64 *bind(KWO_VARIABLE *self, const ServiceClass &c) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR)) KWO_MessageVE_REQOBJREF(self, MSG_LONGJMP);
  UCHAR *top = KWO_ObjGetInstanceData(self, 0, c.name, 0);
  if (!top) fail(c.unable);
  return kwo_module::ClassPart(*c.def, c.name, top).field<KWO_LONG64>(c.tag);
}

template <typename T>
T *native(KWO_VARIABLE *self, const ServiceClass &c) {
  auto *o = reinterpret_cast<T *>(static_cast<uintptr_t>(*bind(self, c)));
  if (!o) fail(c.unable);
  return o;
}

// Runs a method body: a CCurlException becomes message -1, any other C++
// exception "Error: Unknown Exception caught."; the core's own unwinding
// passes through.
template <typename F>
auto guarded(F &&body, int action = MSG_LONGJMP) -> decltype(body()) {
  std::string text;
  bool curl = false;
  try {
    return body();
  } catch (const CCurlException &e) {
    text = e.text();
    curl = true;
  } catch (const std::exception &) {
    // Any other exception of our C++ (the core's unwinding is no
    // std::exception and passes through).
    text = "Error: Unknown Exception caught.";
  }
  if (curl) KWO_MessageFromBlock(g_block, -1, action, "CCurlException: ", text.c_str());
  else KWO_MessageFromBlock(g_block, 0, action, text.c_str());
  return decltype(body())();
}

std::string var_text(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  KWO_VARIABLE *s = v->type == TYP_STRING ? v : KWO_VarTypeConvert(v, TYP_STRING);
  std::string r = s->value.str.slen > 0 ? std::string(s->value.str.s, static_cast<size_t>(s->value.str.slen)) : "";
  if (s != v) KWO_Deltmp(s);
  return r;
}

int var_int(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  KWO_VARIABLE *s = KWO_VarTypeConvert(v, TYP_INT);
  int r = s->value.i;
  if (s != v) KWO_Deltmp(s);
  return r;
}

KWO_LONG var_long(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return KWO_LongScalar(v);
}

std::string string_arg(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) {
    auto *s = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
    return s[0].slen > 0 ? std::string(s[0].s, static_cast<size_t>(s[0].slen)) : "";
  }
  return v->value.str.slen > 0 ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : "";
}

// The texts of a value converted to STRING element by element.
std::vector<std::string> var_texts(KWO_VARIABLE *v) {
  KWO_VARIABLE *s = v->type == TYP_STRING ? v : KWO_VarTypeConvert(v, TYP_STRING);
  KWO_MEMINT n = (s->flags & VAR_ARRAY) ? s->value.arr->n_elts : 1;
  const KWO_STRING *p = (s->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(s->value.arr->data) : &s->value.str;
  std::vector<std::string> r;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    std::string t = p[i].slen > 0 ? std::string(p[i].s, static_cast<size_t>(p[i].slen)) : "";
    if (v->type != TYP_STRING) t = t.substr(static_cast<size_t>(CCurl::CurlSkipBlanks(t)));
    r.push_back(t);
  }
  if (s != v) KWO_Deltmp(s);
  return r;
}

// ---- properties

struct PropKw {
  int kw_free;
  KWO_VARIABLE *v[32];
};
enum Prop {
  P_AUTHENTICATION, P_CALLBACK_DATA, P_CALLBACK_FUNCTION, P_CAPABILITIES_FILENAME, P_CONNECT_TIMEOUT,
  P_CONTENT_TYPE, P_ENCODE, P_FILE2, P_FILE3, P_HEADERS, P_LAST_FILE, P_PASSWORD, P_PROXY_AUTHENTICATION,
  P_PROXY_HOSTNAME, P_PROXY_PASSWORD, P_PROXY_PORT, P_PROXY_USERNAME, P_RESPONSE_HEADER, P_SSL_CERTIFICATE_FILE,
  P_SSL_VERIFY_HOST, P_SSL_VERIFY_PEER, P_TIMEOUT, P_URL_HOSTNAME, P_URL_PATH, P_URL_PORT, P_URL_QUERY_PREFIX,
  P_URL_QUERY_SUFFIX, P_URL_SCHEME, P_USERNAME, P_VERBOSE, P_VERSION, P_COUNT
};

const char *prop_name(int i, const ServiceClass &c) {
  static const char *const names[P_COUNT] = {
      "AUTHENTICATION", "CALLBACK_DATA", "CALLBACK_FUNCTION", "CAPABILITIES_FILENAME", "CONNECT_TIMEOUT",
      "CONTENT_TYPE", "ENCODE", nullptr, nullptr, "HEADERS", "LAST_FILE", "PASSWORD", "PROXY_AUTHENTICATION",
      "PROXY_HOSTNAME", "PROXY_PASSWORD", "PROXY_PORT", "PROXY_USERNAME", "RESPONSE_HEADER", "SSL_CERTIFICATE_FILE",
      "SSL_VERIFY_HOST", "SSL_VERIFY_PEER", "TIMEOUT", "URL_HOSTNAME", "URL_PATH", "URL_PORT", "URL_QUERY_PREFIX",
      "URL_QUERY_SUFFIX", "URL_SCHEME", "USERNAME", "VERBOSE", nullptr};
  if (i == P_FILE2) return c.file2_kw;
  if (i == P_FILE3) return c.file3_kw;
  if (i == P_VERSION) return c.version_kw;
  return names[i];
}

// The keyword tables of a class, sorted by name: in (28 keywords, the
// caller's variables) and out (29 output keywords, zeroed when absent).
std::vector<KWO_KWDEF> make_table(const ServiceClass &c, bool out) {
  std::vector<KWO_KWDEF> t;
  for (int i = 0; i < P_COUNT; ++i) {
    bool in_only = i == P_PASSWORD || i == P_PROXY_PASSWORD;
    bool out_only = i == P_CONTENT_TYPE || i == P_LAST_FILE || i == P_RESPONSE_HEADER;
    if ((out && in_only) || (!out && out_only)) continue;
    KWO_KWDEF d{};
    d.keyword = prop_name(i, c);
    d.type = TYP_UNDEFINED;
    d.mask = 1;
    d.flags = out ? (KWO_KWF_OUTPUT | KWO_KWF_ZERO) : KWO_KWF_INPUT_VAR;
    d.value = reinterpret_cast<char *>(offsetof(PropKw, v) + sizeof(KWO_VARIABLE *) * static_cast<size_t>(i));
    t.push_back(d);
  }
  std::sort(t.begin(), t.end(), [](const KWO_KWDEF &x, const KWO_KWDEF &y) { return std::strcmp(x.keyword, y.keyword) < 0; });
  t.push_back(KWO_KWDEF{});
  return t;
}
KWO_KWDEF *prop_table(const ServiceClass &c, bool out) {
  static std::vector<KWO_KWDEF> tables[4] = {make_table(kWms, false), make_table(kWms, true), make_table(kWcs, false),
                                             make_table(kWcs, true)};
  return tables[(&c == &kWcs ? 2 : 0) + (out ? 1 : 0)].data();
}

void set_callback_data(COgcBase *o, KWO_VARIABLE *v) {
  if (o->callback_data()) {
    if (KWO_HeapVarHashFind(o->callback_data())) KWO_HeapVarDelete(o->callback_data(), nullptr, 0);
    o->CurlSetCallbackData(0);
  }
  if (v->type == TYP_UNDEFINED) return;
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  if (hv) o->CurlSetCallbackData(hv->id);
}

// Applies the given properties in their fixed order; a failing setter stops
// there (what was applied before stays).
void process_properties(COgcBase *o, const PropKw &kw, const ServiceClass &c) {
  auto given = [&](int p) { return kw.v[p] != nullptr; };
  if (given(P_CALLBACK_FUNCTION)) o->CurlSetCallbackFunction(var_text(kw.v[P_CALLBACK_FUNCTION]));
  if (given(P_CALLBACK_DATA)) set_callback_data(o, kw.v[P_CALLBACK_DATA]);
  if (given(P_HEADERS)) {
    std::vector<std::string> lines = var_texts(kw.v[P_HEADERS]);
    if (lines.empty() || lines[0].empty()) o->CurlClearHeaders();
    else
      for (const std::string &l : lines) o->CurlAddHeader(l);
  }
  auto port_text = [](KWO_VARIABLE *v) {
    std::string t = var_text(v);
    return t.substr(static_cast<size_t>(CCurl::CurlSkipBlanks(t)));
  };
  if (given(P_URL_SCHEME)) o->CurlSetScheme(var_text(kw.v[P_URL_SCHEME]));
  if (given(P_URL_HOSTNAME)) o->CurlSetHost(var_text(kw.v[P_URL_HOSTNAME]));
  if (given(P_URL_PORT)) o->CurlSetPort(port_text(kw.v[P_URL_PORT]));
  if (given(P_PROXY_HOSTNAME)) o->CurlSetProxyHost(var_text(kw.v[P_PROXY_HOSTNAME]));
  if (given(P_PROXY_PORT)) o->CurlSetProxyPort(port_text(kw.v[P_PROXY_PORT]));
  if (given(P_URL_PATH)) o->CurlSetPath(var_text(kw.v[P_URL_PATH]));
  if (given(P_URL_QUERY_PREFIX)) o->CurlSetQueryPrefix(var_text(kw.v[P_URL_QUERY_PREFIX]));
  if (given(P_URL_QUERY_SUFFIX)) o->CurlSetQuerySuffix(var_text(kw.v[P_URL_QUERY_SUFFIX]));
  auto file_name = [&](int p, std::string &slot, const char *err) {
    if (!given(p)) return;
    std::string t = var_text(kw.v[p]);
    if (t.empty()) fail(err);
    slot = t;
  };
  file_name(P_CAPABILITIES_FILENAME, o->cap_file, "Error: Capabilities Filename can not be null.");
  file_name(P_FILE2, o->file2, c.file2_err);
  file_name(P_FILE3, o->file3, c.file3_err);
  if (given(P_ENCODE)) o->CurlSetEncode(var_int(kw.v[P_ENCODE]));
  if (given(P_TIMEOUT)) o->CurlSetTimeout(var_int(kw.v[P_TIMEOUT]));
  if (given(P_CONNECT_TIMEOUT)) o->CurlSetConnectTimeout(var_int(kw.v[P_CONNECT_TIMEOUT]));
  if (given(P_VERSION)) o->version = var_text(kw.v[P_VERSION]);
  if (given(P_USERNAME)) o->CurlSetUserName(var_text(kw.v[P_USERNAME]));
  if (given(P_PASSWORD)) o->CurlSetPassword(var_text(kw.v[P_PASSWORD]));
  if (given(P_AUTHENTICATION)) o->CurlSetAuthentication(var_int(kw.v[P_AUTHENTICATION]));
  if (given(P_PROXY_AUTHENTICATION)) o->CurlSetProxyAuthentication(var_int(kw.v[P_PROXY_AUTHENTICATION]));
  if (given(P_PROXY_PASSWORD)) o->CurlSetProxyPassword(var_text(kw.v[P_PROXY_PASSWORD]));
  if (given(P_PROXY_USERNAME)) o->CurlSetProxyUserName(var_text(kw.v[P_PROXY_USERNAME]));
  if (given(P_VERBOSE)) o->CurlSetVerbose(var_int(kw.v[P_VERBOSE]));
  if (given(P_SSL_VERIFY_PEER)) o->CurlSetSslVerifyPeer(var_int(kw.v[P_SSL_VERIFY_PEER]));
  if (given(P_SSL_VERIFY_HOST)) o->CurlSetSslVerifyHost(var_int(kw.v[P_SSL_VERIFY_HOST]));
  if (given(P_SSL_CERTIFICATE_FILE)) o->CurlSetCaFile(var_text(kw.v[P_SSL_CERTIFICATE_FILE]));
}

void put_text(KWO_VARIABLE *dst, const std::string &t) { KWO_VarCopy(KWO_StrToSTRING(t.c_str()), dst); }
void put_long(KWO_VARIABLE *dst, KWO_LONG v) { KWO_VarCopy(KWO_GettmpLong(v), dst); }

KWO_VARIABLE *string_vector(const std::vector<std::string> &t, bool scalar_when_empty = true) {
  if (t.empty() && scalar_when_empty) return KWO_StrToSTRING("");
  KWO_VARIABLE *r;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(t.size());
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, &n, KWO_ARR_INI_ZERO, &r));
  for (size_t i = 0; i < t.size(); ++i) store(&s[i], t[i]);
  return r;
}

void report_properties(COgcBase *o, const PropKw &kw) {
  for (int p = 0; p < P_COUNT; ++p) {
    KWO_VARIABLE *d = kw.v[p];
    if (!d) continue;
    switch (p) {
      case P_AUTHENTICATION: put_long(d, o->authentication()); break;
      case P_CALLBACK_DATA:
        if (!o->callback_data()) {
          KWO_VarCopy(KWO_GettmpInt(0), d);
        } else if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(o->callback_data())) {
          KWO_VARIABLE *t = KWO_Gettmp();
          KWO_VarCopy(&hv->value, t);
          KWO_VarCopy(t, d);
        }
        break;
      case P_CALLBACK_FUNCTION: put_text(d, o->callback_function()); break;
      case P_CAPABILITIES_FILENAME: put_text(d, o->cap_file); break;
      case P_CONNECT_TIMEOUT: put_long(d, o->connect_timeout()); break;
      case P_CONTENT_TYPE: put_text(d, o->file_extension()); break;
      case P_ENCODE: put_long(d, o->encode()); break;
      case P_FILE2: put_text(d, o->file2); break;
      case P_FILE3: put_text(d, o->file3); break;
      case P_HEADERS: KWO_VarCopy(string_vector(o->headers()), d); break;
      case P_LAST_FILE: put_text(d, o->CurlGetResponseFile()); break;
      case P_PROXY_AUTHENTICATION: put_long(d, o->proxy_authentication()); break;
      case P_PROXY_HOSTNAME: put_text(d, o->proxy_host()); break;
      case P_PROXY_PORT: put_text(d, o->proxy_port()); break;
      case P_PROXY_USERNAME: put_text(d, o->proxy_user_name()); break;
      case P_RESPONSE_HEADER: put_text(d, o->response_header()); break;
      case P_SSL_CERTIFICATE_FILE: put_text(d, o->ca_file()); break;
      case P_SSL_VERIFY_HOST: put_long(d, o->verify_host()); break;
      case P_SSL_VERIFY_PEER: put_long(d, o->verify_peer()); break;
      case P_TIMEOUT: put_long(d, o->timeout()); break;
      case P_URL_HOSTNAME: put_text(d, o->host()); break;
      case P_URL_PATH: put_text(d, o->path()); break;
      case P_URL_PORT: put_text(d, o->port()); break;
      case P_URL_QUERY_PREFIX: put_text(d, o->query_prefix()); break;
      case P_URL_QUERY_SUFFIX: put_text(d, o->query_suffix()); break;
      case P_URL_SCHEME: put_text(d, o->scheme()); break;
      case P_USERNAME: put_text(d, o->user_name()); break;
      case P_VERBOSE: put_long(d, o->verbose()); break;
      case P_VERSION: put_text(d, o->version); break;
      default: break;
    }
  }
}

// The store directory of a class's per-user answers.
std::string store_dir(const ServiceClass &c) {
  static const char *const readme[] = {"This directory is used to hold ogc related files downloaded by a specific user.",
                                       nullptr};
  char path[KWO_PATH_BUFSIZE] = "";
  KWO_AppUserDirEnsure(0, 0, path, "kwo", nullptr, nullptr, 0, c.store, nullptr, c.store_purpose, readme, 1,
                       MSG_LONGJMP, nullptr);
  return path;
}

// ---- methods shared by both classes

void free_native(KWO_LONG64 *slot) {
  auto *o = reinterpret_cast<COgcBase *>(static_cast<uintptr_t>(*slot));
  if (!o) return;
  if (o->callback_data() && KWO_HeapVarHashFind(o->callback_data())) KWO_HeapVarDelete(o->callback_data(), nullptr, 0);
  delete o;
  *slot = 0;
}

template <typename T>
KWO_VARIABLE *service_init(int argc, KWO_VARIABLE *argv[], char *argk, const ServiceClass &c) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_table(c, false), nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(argv[0]->value.hvid)) hv->flags |= KWO_HV_NOSAVE;
  KWO_LONG64 *slot = bind(argv[0], c);
  if (*slot) free_native(slot);
  std::string dir = store_dir(c);
  // The core destroys an object whose INIT failed (answered 0 or long-jumped)
  // without calling CLEANUP: its native object goes with it.
  struct Release {
    KWO_LONG64 *slot;
    bool keep = false;
    ~Release() {
      if (keep) return;
      try {
        free_native(slot);
      } catch (...) {
      }
    }
  } release{slot};
  int ok = guarded(
      [&]() -> int {
        auto *o = new T;
        *slot = static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(o));
        o->cap_file = dir + "/cap";
        o->file2 = dir + "/" + c.file2_name;
        o->file3 = dir + "/" + c.file3_name;
        // Debian's bundle; when it is missing libcurl's built-in default applies.
        o->CurlSetCaFile("/etc/ssl/certs/ca-certificates.crt");
        process_properties(o, kw, c);
        return 1;
      },
      MSG_INFO);
  release.keep = ok != 0;
  return KWO_GettmpInt(static_cast<KWO_INT>(ok));
}

void service_cleanup(KWO_VARIABLE *argv[], const ServiceClass &c) {
  KWO_LONG64 *slot = bind(argv[0], c);
  guarded([&] { free_native(slot); });
}

void service_setproperty(int argc, KWO_VARIABLE *argv[], char *argk, const ServiceClass &c) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_table(c, false), nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  COgcBase *o = native<COgcBase>(argv[0], c);
  guarded([&] { process_properties(o, kw, c); });
}

void service_getproperty(int argc, KWO_VARIABLE *argv[], char *argk, const ServiceClass &c) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_table(c, true), nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  report_properties(native<COgcBase>(argv[0], c), kw);
}

void service_parseurl(KWO_VARIABLE *argv[], const ServiceClass &c) {
  COgcBase *o = native<COgcBase>(argv[0], c);
  std::string url = string_arg(argv[1]);
  guarded([&] { o->SplitQuery(url); });
}

// The checked keywords of GETCAPABILITIES (and DESCRIBECOVERAGE's FROM_FILE
// and modes).
struct DocKw {
  int kw_free;
  KWO_VARIABLE *count, *disable, *from_file, *from_url, *names, *schema, *validation;
};
struct DocArgs {
  bool has_path = false, has_url = false;
  std::string path, url;
  int schema = 0, validation = 0;
};
DocArgs doc_args(const DocKw &kw) {
  DocArgs a;
  if (kw.from_file) {
    a.path = string_arg(kw.from_file);
    if (!file_exists(a.path)) fail2("Error: Passed in FROM_FILE does not exist: ", a.path);
    a.has_path = true;
  }
  if (kw.from_url) {
    a.url = string_arg(kw.from_url);
    if (a.url.empty()) fail("Error: Passed in FROM_URL is empty.");
    a.has_url = true;
  }
  if (kw.schema) {
    KWO_LONG s = var_long(kw.schema);
    if (static_cast<KWO_ULONG>(s) > 2) fail("Error: Schema_Check keyword value is not valid.");
    a.schema = s;
  }
  if (kw.validation) {
    KWO_LONG s = var_long(kw.validation);
    if (static_cast<KWO_ULONG>(s) > 2) fail("Error: Validation_Mode keyword value is not valid.");
    a.validation = s;
  }
  return a;
}
#define DOC_KW(name, field, flags) {name, TYP_UNDEFINED, 1, flags, nullptr, KWO_KW_OFFSETOF2(DocKw, field)}
KWO_KWDEF wms_cap_kw[] = {DOC_KW("DISABLE_INHERITANCE", disable, KWO_KWF_INPUT_VAR),
                          DOC_KW("FROM_FILE", from_file, KWO_KWF_INPUT_VAR),
                          DOC_KW("FROM_URL", from_url, KWO_KWF_INPUT_VAR),
                          DOC_KW("SCHEMA_CHECKING", schema, KWO_KWF_INPUT_VAR),
                          DOC_KW("VALIDATION_MODE", validation, KWO_KWF_INPUT_VAR),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF wcs_cap_kw[] = {DOC_KW("FROM_FILE", from_file, KWO_KWF_INPUT_VAR),
                          DOC_KW("FROM_URL", from_url, KWO_KWF_INPUT_VAR),
                          DOC_KW("SCHEMA_CHECKING", schema, KWO_KWF_INPUT_VAR),
                          DOC_KW("VALIDATION_MODE", validation, KWO_KWF_INPUT_VAR),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF wcs_des_kw[] = {DOC_KW("COUNT", count, KWO_KWF_OUTPUT | KWO_KWF_ZERO),
                          DOC_KW("FROM_FILE", from_file, KWO_KWF_INPUT_VAR),
                          DOC_KW("NAMES", names, KWO_KWF_INPUT_VAR),
                          DOC_KW("SCHEMA_CHECKING", schema, KWO_KWF_INPUT_VAR),
                          DOC_KW("VALIDATION_MODE", validation, KWO_KWF_INPUT_VAR),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef DOC_KW

// ---- WMS methods

KWO_VARIABLE *wms_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return service_init<COgcWms>(argc, argv, argk, kWms);
}
void wms_cleanup(int, KWO_VARIABLE *argv[], char *) { service_cleanup(argv, kWms); }
void wms_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_setproperty(argc, argv, argk, kWms); }
void wms_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_getproperty(argc, argv, argk, kWms); }
void wms_parseurl(int, KWO_VARIABLE *argv[], char *) { service_parseurl(argv, kWms); }

KWO_VARIABLE *wms_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wms_cap_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWms>(argv[0], kWms);
  DocArgs a = doc_args(kw);
  bool no_inherit = kw.disable && var_int(kw.disable) != 0;
  guarded([&] {
    o->GetCapabilities(a.has_path ? a.path.c_str() : nullptr, a.has_url ? a.url.c_str() : nullptr, a.schema,
                       a.validation, no_inherit);
  });
  size_t n = o->layers.size();
  // A count that does not fit in 16 bits is returned whole as a LONG.
  if (n > 32767) return KWO_GettmpLong(static_cast<KWO_LONG>(n));
  return KWO_GettmpInt(static_cast<KWO_INT>(n));
}

KWO_VARIABLE *wms_request(KWO_VARIABLE *argv[], const char *empty_error, bool map) {
  auto *o = native<COgcWms>(argv[0], kWms);
  std::string params = string_arg(argv[1]);
  if (params.empty()) fail(empty_error);
  std::string file = guarded([&] { return map ? o->GetMap(params) : o->GetFeatureInfo(params); });
  return KWO_StrToSTRING(file.c_str());
}
KWO_VARIABLE *wms_getmap(int, KWO_VARIABLE *argv[], char *) {
  return wms_request(argv, "Error: Passed in Map argument is empty.", true);
}
KWO_VARIABLE *wms_getfeatureinfo(int, KWO_VARIABLE *argv[], char *) {
  return wms_request(argv, "Error: Passed in Feature argument is empty.", false);
}

// ---- structures of the records

// One tag of an anonymous result structure: its name, its vector length
// (0: a scalar) and its sub-structure (null: a STRING tag).
struct TagSpec {
  const char *name;
  KWO_MEMINT n;                 // 0 scalar, else vector length
  KWO_STRUCTDEF *sub = nullptr;  // null: STRING
};

KWO_STRUCTDEF *make_struct(const std::vector<TagSpec> &tags) {
  std::vector<std::array<KWO_MEMINT, 2>> dims(tags.size());
  std::vector<KWO_TAGDEF> defs;
  for (size_t i = 0; i < tags.size(); ++i) {
    KWO_TAGDEF d{};
    d.name = const_cast<char *>(tags[i].name);
    if (tags[i].n > 0) {
      dims[i] = {1, tags[i].n};
      d.dims = dims[i].data();
    }
    d.type = tags[i].sub ? static_cast<void *>(tags[i].sub) : reinterpret_cast<void *>(static_cast<intptr_t>(TYP_STRING));
    defs.push_back(d);
  }
  defs.push_back(KWO_TAGDEF{});
  return KWO_MakeStruct(nullptr, defs.data());
}

KWO_STRUCTDEF *text_struct(std::initializer_list<const char *> names) {
  std::vector<TagSpec> t;
  for (const char *n : names) t.push_back({n, 0});
  return make_struct(t);
}

// Fills the data of a structure element tag by tag, in order: the writer
// walks the definition's tags with the element's base address.
class Filler {
 public:
  Filler(KWO_STRUCTDEF *def, char *base) : def_(def), base_(base) {}
  KWO_STRING *tag(int i) { return reinterpret_cast<KWO_STRING *>(base_ + def_->tags[i].offset); }
  char *raw(int i) { return base_ + def_->tags[i].offset; }

 private:
  KWO_STRUCTDEF *def_;
  char *base_;
};

void put_list(KWO_STRING *dst, const std::vector<std::string> &list) {
  for (size_t i = 0; i < list.size(); ++i) store(&dst[i], list[i]);
}

template <size_t N>
void put_records(KWO_STRUCTDEF *sub, char *dst, const std::vector<std::array<std::string, N>> &records,
                 const int *order = nullptr) {
  for (size_t r = 0; r < records.size(); ++r) {
    Filler f(sub, dst + static_cast<size_t>(sub->length) * r);
    for (size_t k = 0; k < N; ++k) store(f.tag(static_cast<int>(k)), records[r][order ? static_cast<size_t>(order[k]) : k]);
  }
}

struct LayersKw {
  int kw_free;
  KWO_VARIABLE *count, *index, *number;
};
KWO_KWDEF layers_kw[] = {
    {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(LayersKw, count)},
    {"INDEX", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(LayersKw, index)},
    {"NUMBER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(LayersKw, number)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The records that INDEX and NUMBER choose among total: answers their
// number (0: nothing to return) and sets index; COUNT receives the number.
int chosen_records(const LayersKw &kw, int total, const char *too_large, int &index) {
  if (kw.count) put_long(kw.count, 0);
  if (total == 0) return 0;
  int number = total;
  if (kw.number) {
    number = var_int(kw.number);
    if (number < 0) fail("Error: Invalid Number keyword value. It is less than zero.");
    if (number == 0) return 0;
  }
  index = 0;
  if (kw.index) {
    index = var_int(kw.index);
    if (index < 0) fail("Error: Invalid Index keyword value. It is less than zero.");
    if (index >= total) fail(too_large);
  }
  const int n = std::min(number, total - index);
  if (kw.count) put_long(kw.count, n);
  return n;
}

KWO_VARIABLE *wms_getlayers(int argc, KWO_VARIABLE *argv[], char *argk) {
  LayersKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, layers_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWms>(argv[0], kWms);
  int index = 0;
  const int n = chosen_records(kw, static_cast<int>(o->layers.size()), "Error: Invalid Index keyword value. It is too large.",
                               index);
  if (n == 0) return KWO_GettmpInt(0);
  std::vector<WmsLayer *> chosen;
  for (int i = 0; i < n; ++i) chosen.push_back(o->layers[static_cast<size_t>(index + i)].get());
  o->cursor = static_cast<size_t>(index + n);
  auto most = [&](auto size_of) {
    KWO_MEMINT m = 0;
    for (WmsLayer *l : chosen) m = std::max<KWO_MEMINT>(m, static_cast<KWO_MEMINT>(size_of(*l)));
    return m;
  };
  const KWO_MEMINT n_map = most([](WmsLayer &l) { return l.map_formats.size(); });
  const KWO_MEMINT n_fi = most([](WmsLayer &l) { return l.feature_formats.size(); });
  const KWO_MEMINT n_kw = most([](WmsLayer &l) { return l.keywords.size(); });
  const KWO_MEMINT n_srs = most([](WmsLayer &l) { return l.srs.size(); });
  const KWO_MEMINT n_crs = most([](WmsLayer &l) { return l.crs.size(); });
  const KWO_MEMINT n_bb = most([](WmsLayer &l) { return l.bboxes.size(); });
  const KWO_MEMINT n_dim = most([](WmsLayer &l) { return l.dimensions.size(); });
  const KWO_MEMINT n_ext = most([](WmsLayer &l) { return l.extents.size(); });
  const KWO_MEMINT n_auth = most([](WmsLayer &l) { return l.authorities.size(); });
  const KWO_MEMINT n_id = most([](WmsLayer &l) { return l.identifiers.size(); });
  const KWO_MEMINT n_meta = most([](WmsLayer &l) { return l.metadata_urls.size(); });
  const KWO_MEMINT n_data = most([](WmsLayer &l) { return l.data_urls.size(); });
  const KWO_MEMINT n_feat = most([](WmsLayer &l) { return l.feature_urls.size(); });
  const KWO_MEMINT n_style = most([](WmsLayer &l) { return l.styles.size(); });

  KWO_STRUCTDEF *s_latlon = text_struct({"MINX", "MINY", "MAXX", "MAXY"});
  KWO_STRUCTDEF *s_geo = text_struct({"WEST", "EAST", "SOUTH", "NORTH"});
  KWO_STRUCTDEF *s_bb = text_struct({"SRS", "CRS", "MINX", "MINY", "MAXX", "MAXY", "RESX", "RESY"});
  KWO_STRUCTDEF *s_dim =
      text_struct({"NAME", "UNITS", "UNIT_SYMBOL", "DEFAULT", "MULTIPLE_VALUES", "NEAREST_VALUE", "CURRENT", "EXTENT"});
  KWO_STRUCTDEF *s_ext = text_struct({"NAME", "DEFAULT", "NEAREST_VALUE", "EXTENT"});
  KWO_STRUCTDEF *s_attr = text_struct({"TITLE", "ONLINE", "LOGO_FORMAT", "LOGO_ONLINE", "LOGO_WIDTH", "LOGO_HEIGHT"});
  KWO_STRUCTDEF *s_auth = text_struct({"NAME", "ONLINE"});
  KWO_STRUCTDEF *s_id = text_struct({"ID", "AUTHORITY"});
  KWO_STRUCTDEF *s_meta = text_struct({"TYPE", "FORMAT", "ONLINE"});
  KWO_STRUCTDEF *s_data = text_struct({"FORMAT", "ONLINE"});
  KWO_STRUCTDEF *s_feat = text_struct({"FORMAT", "ONLINE"});
  KWO_STRUCTDEF *s_style =
      text_struct({"NAME", "TITLE", "ABSTRACT", "LEGEND_FORMAT", "LEGEND_ONLINE", "LEGEND_WIDTH", "LEGEND_HEIGHT",
                   "SHEET_FORMAT", "SHEET_ONLINE", "STYLE_FORMAT", "STYLE_ONLINE"});
  std::vector<TagSpec> tags = {
      {"LAYER", 0}, {"PARENT", 0}, {"LEVEL", 0}, {"VERSION", 0}, {"UPDATE_SEQ", 0}, {"NAME", 0}, {"TITLE", 0},
      {"ABSTRACT", 0}, {"NUM_MAP_FORMAT", 0}, {"MAP_FORMAT", n_map}, {"NUM_FEATURE_FORMAT", 0},
      {"FEATURE_FORMAT", n_fi}, {"NUM_KEYWORD", 0}, {"KEYWORD", n_kw}, {"NUM_SRS", 0}, {"SRS", n_srs},
      {"NUM_CRS", 0}, {"CRS", n_crs}, {"LAT_LON_BBOX", 1, s_latlon}, {"EX_GEOBBOX", 1, s_geo},
      {"NUM_BOUNDING_BOX", 0}, {"BOUNDING_BOX", n_bb, s_bb}, {"NUM_EXTENT", 0}, {"EXTENT", n_ext, s_ext},
      {"NUM_DIMENSION", 0}, {"DIMENSION", n_dim, s_dim}, {"ATTRIBUTION", 1, s_attr}, {"NUM_AUTHORITY", 0},
      {"AUTHORITY", n_auth, s_auth}, {"NUM_IDENTIFIER", 0}, {"IDENTIFIER", n_id, s_id}, {"NUM_METADATA_URL", 0},
      {"METADATA_URL", n_meta, s_meta}, {"NUM_DATA_URL", 0}, {"DATA_URL", n_data, s_data}, {"NUM_FEATURE_URL", 0},
      {"FEATURE_URL", n_feat, s_feat}, {"NUM_STYLE", 0}, {"STYLE", n_style, s_style}, {"MIN_SCALE", 0},
      {"MAX_SCALE", 0}, {"QUERYABLE", 0}, {"CASCADED", 0}, {"OPAQUE", 0}, {"NO_SUBSETS", 0}, {"FIXED_WIDTH", 0},
      {"FIXED_HEIGHT", 0}};
  KWO_STRUCTDEF *def = make_struct(tags);
  KWO_VARIABLE *result;
  KWO_MEMINT dim = n;
  char *data = KWO_MakeTempStruct(def, 1, &dim, &result, 1);
  auto num = [](size_t k) { return std::to_string(k); };
  static const int bb_order[] = {1, 0, 2, 3, 4, 5, 6, 7};  // SRS text first, then CRS
  for (int e = 0; e < n; ++e) {
    const WmsLayer &l = *chosen[static_cast<size_t>(e)];
    Filler f(def, data + static_cast<size_t>(def->length) * static_cast<size_t>(e));
    int t = 0;
    store(f.tag(t++), std::to_string(l.index));
    store(f.tag(t++), std::to_string(l.parent));
    store(f.tag(t++), std::to_string(l.level));
    for (const std::string *s : {&l.version, &l.update_seq, &l.name, &l.title, &l.abstract}) store(f.tag(t++), *s);
    auto list = [&](const std::vector<std::string> &v) {
      store(f.tag(t++), num(v.size()));
      put_list(f.tag(t++), v);
    };
    list(l.map_formats);
    list(l.feature_formats);
    list(l.keywords);
    list(l.srs);
    list(l.crs);
    put_records<4>(s_latlon, f.raw(t++), {l.latlon});
    put_records<4>(s_geo, f.raw(t++), {l.geo});
    store(f.tag(t++), num(l.bboxes.size()));
    put_records<8>(s_bb, f.raw(t++), l.bboxes, bb_order);
    store(f.tag(t++), num(l.extents.size()));
    put_records<4>(s_ext, f.raw(t++), l.extents);
    store(f.tag(t++), num(l.dimensions.size()));
    put_records<8>(s_dim, f.raw(t++), l.dimensions);
    put_records<6>(s_attr, f.raw(t++), {l.attribution});
    store(f.tag(t++), num(l.authorities.size()));
    put_records<2>(s_auth, f.raw(t++), l.authorities);
    store(f.tag(t++), num(l.identifiers.size()));
    put_records<2>(s_id, f.raw(t++), l.identifiers);
    store(f.tag(t++), num(l.metadata_urls.size()));
    put_records<3>(s_meta, f.raw(t++), l.metadata_urls);
    store(f.tag(t++), num(l.data_urls.size()));
    put_records<2>(s_data, f.raw(t++), l.data_urls);
    store(f.tag(t++), num(l.feature_urls.size()));
    put_records<2>(s_feat, f.raw(t++), l.feature_urls);
    store(f.tag(t++), num(l.styles.size()));
    put_records<11>(s_style, f.raw(t++), l.styles);
    for (size_t k = 0; k < 8; ++k) store(f.tag(t++), l.flags[k]);
  }
  return result;
}

KWO_VARIABLE *wms_getservicesection(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWms>(argv[0], kWms);
  if (!o->service) return KWO_GettmpInt(0);
  const WmsService &s = *o->service;
  KWO_MEMINT nk = static_cast<KWO_MEMINT>(s.keywords.size());
  std::vector<TagSpec> tags = {{"NAME", 0}, {"TITLE", 0}, {"ABSTRACT", 0}, {"NUM_KEYWORD", 0}, {"KEYWORD", nk},
                               {"ONLINE", 0}, {"PERSON", 0}, {"ORGANIZATION", 0}, {"POSITION", 0},
                               {"ADDRESS_TYPE", 0}, {"ADDRESS", 0}, {"CITY", 0}, {"STATE", 0}, {"POSTAL_CODE", 0},
                               {"COUNTRY", 0}, {"VOICE", 0}, {"FAX", 0}, {"EMAIL", 0}, {"FEES", 0}, {"ACCESS", 0},
                               {"LAYER_LIMIT", 0}, {"MAX_WIDTH", 0}, {"MAX_HEIGHT", 0}};
  KWO_STRUCTDEF *def = make_struct(tags);
  KWO_VARIABLE *result;
  KWO_MEMINT one = 1;
  char *data = KWO_MakeTempStruct(def, 1, &one, &result, 1);
  Filler f(def, data);
  for (int i = 0; i < 3; ++i) store(f.tag(i), s.items[static_cast<size_t>(i)]);
  store(f.tag(3), std::to_string(s.keywords.size()));
  put_list(f.tag(4), s.keywords);
  for (int i = 5; i < 23; ++i) store(f.tag(i), s.items[static_cast<size_t>(i)]);
  return result;
}

// ---- WCS methods

KWO_VARIABLE *wcs_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return service_init<COgcWcs>(argc, argv, argk, kWcs);
}
void wcs_cleanup(int, KWO_VARIABLE *argv[], char *) { service_cleanup(argv, kWcs); }
void wcs_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_setproperty(argc, argv, argk, kWcs); }
void wcs_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_getproperty(argc, argv, argk, kWcs); }
void wcs_parseurl(int, KWO_VARIABLE *argv[], char *) { service_parseurl(argv, kWcs); }

KWO_VARIABLE *wcs_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wcs_cap_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  DocArgs a = doc_args(kw);
  guarded([&] {
    o->GetCapabilities(a.has_path ? a.path.c_str() : nullptr, a.has_url ? a.url.c_str() : nullptr, a.schema,
                       a.validation);
  });
  size_t n = o->briefs.size();
  if (n > 32767) return KWO_GettmpLong(static_cast<KWO_LONG>(n));
  return KWO_GettmpInt(static_cast<KWO_INT>(n));
}

KWO_VARIABLE *wcs_describecoverage(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wcs_des_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  if (!kw.from_file && !kw.names) fail("Error: The NAMES keyword must be set.");
  if (kw.from_file && kw.names) fail("Error: NAMES and FROM_FILE keywords are mutally exclusive..");
  DocArgs a = doc_args(kw);
  std::vector<std::string> names;
  if (kw.names) names = var_texts(kw.names);
  guarded([&] { o->DescribeCoverage(names, a.has_path ? a.path.c_str() : nullptr, a.schema, a.validation); });
  if (kw.count) put_long(kw.count, static_cast<KWO_LONG>(o->offerings.size()));
  std::vector<std::string> result;
  for (const WcsOffering &x : o->offerings) result.push_back(x.name);
  return string_vector(result);
}

KWO_VARIABLE *wcs_getcoverage(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWcs>(argv[0], kWcs);
  std::string params = string_arg(argv[1]);
  if (params.empty()) fail("Error: Passed in coverage argument is empty.");
  std::string file = guarded([&] { return o->GetCoverage(params); });
  return KWO_StrToSTRING(file.c_str());
}

KWO_VARIABLE *wcs_getcoverageofferingbriefs(int argc, KWO_VARIABLE *argv[], char *argk) {
  LayersKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, layers_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  int index = 0;
  const int n = chosen_records(kw, static_cast<int>(o->briefs.size()),
                               "Error: Invalid Index keyword value. Index is greater than the total available briefs.",
                               index);
  if (n == 0) return KWO_GettmpInt(0);
  KWO_MEMINT k = 0;
  for (int i = 0; i < n; ++i)
    k = std::max<KWO_MEMINT>(k, static_cast<KWO_MEMINT>(o->briefs[static_cast<size_t>(index + i)].keywords.size()));
  KWO_STRUCTDEF *def = make_struct({{"INDEX", 0}, {"NAME", 0}, {"LABEL", 0}, {"SRS_NAME", 0}, {"POS1", 0},
                                    {"DIMS1", 0}, {"POS2", 0}, {"DIMS2", 0}, {"TM_POS1", 0}, {"TM_POS2", 0},
                                    {"KEYWORDS", k}, {"DESCRIPTION", 0}, {"VERSION", 0}, {"UPDATE_SEQ", 0}});
  KWO_VARIABLE *result;
  KWO_MEMINT dim = n;
  char *data = KWO_MakeTempStruct(def, 1, &dim, &result, 1);
  for (int e = 0; e < n; ++e) {
    const WcsBrief &b = o->briefs[static_cast<size_t>(index + e)];
    Filler f(def, data + static_cast<size_t>(def->length) * static_cast<size_t>(e));
    int t = 0;
    for (const std::string *s : {&b.index, &b.name, &b.label, &b.srs_name, &b.pos1, &b.dims1, &b.pos2, &b.dims2,
                                 &b.tpos1, &b.tpos2})
      store(f.tag(t++), *s);
    put_list(f.tag(t++), b.keywords);
    for (const std::string *s : {&b.description, &b.version, &b.update_seq}) store(f.tag(t++), *s);
  }
  o->brief_cursor = static_cast<size_t>(index + n);
  return result;
}

KWO_VARIABLE *wcs_getservicesection(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWcs>(argv[0], kWcs);
  if (!o->service) return KWO_GettmpInt(0);
  const WcsService &s = *o->service;
  KWO_STRUCTDEF *def = make_struct(
      {{"NAME", 0}, {"LABEL", 0}, {"DESCRIPTION", 0}, {"KEYWORDS", static_cast<KWO_MEMINT>(s.keywords.size())},
       {"INDIVIDUAL", 0}, {"ORGANIZATION", 0}, {"POSITION", 0}, {"VOICE", 0}, {"FAX", 0}, {"DELIVERY", 0},
       {"CITY", 0}, {"ADMINISTRATIVE", 0}, {"POSTAL", 0}, {"COUNTRY", 0}, {"EMAIL", 0}, {"ONLINE", 0}, {"FEES", 0},
       {"ACCESS", 0}});
  KWO_VARIABLE *result;
  KWO_MEMINT one = 1;
  char *data = KWO_MakeTempStruct(def, 1, &one, &result, 1);
  Filler f(def, data);
  for (int i = 0; i < 3; ++i) store(f.tag(i), s.items[static_cast<size_t>(i)]);
  put_list(f.tag(3), s.keywords);
  for (int i = 3; i < 17; ++i) store(f.tag(i + 1), s.items[static_cast<size_t>(i)]);
  return result;
}

struct IndexKw {
  int kw_free;
  KWO_VARIABLE *index;
};
KWO_KWDEF index_kw[] = {
    {"INDEX", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(IndexKw, index)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

template <typename C, typename F>
KWO_MEMINT longest(const C &records, F size_of) {
  KWO_MEMINT m = 0;
  for (const auto &r : records) m = std::max<KWO_MEMINT>(m, static_cast<KWO_MEMINT>(size_of(r)));
  return m;
}

void put_envelope(KWO_STRUCTDEF *def, char *at, const WcsEnvelope &v) {
  Filler f(def, at);
  int t = 0;
  for (const std::string *s : {&v.srs_name, &v.pos1, &v.dims1, &v.pos2, &v.dims2, &v.tpos1, &v.tpos2})
    store(f.tag(t++), *s);
}
void put_interval(KWO_STRUCTDEF *def, char *at, const WcsInterval &v) {
  Filler f(def, at);
  store(f.tag(0), v.min);
  store(f.tag(1), v.max);
  store(f.tag(2), v.res);
}
template <typename C, typename F>
void put_each(KWO_STRUCTDEF *def, char *at, const C &records, F put) {
  size_t i = 0;
  for (const auto &r : records) put(def, at + static_cast<size_t>(def->length) * i++, r);
}

KWO_VARIABLE *build_offering(const WcsOffering &o) {
  auto n = [](size_t k) { return static_cast<KWO_MEMINT>(k); };
  KWO_STRUCTDEF *s_env = text_struct({"SRS_NAME", "POS1", "DIMS1", "POS2", "DIMS2", "TIME_POS1", "TIME_POS2"});
  KWO_STRUCTDEF *s_grid = make_struct(
      {{"RECTIFIED", 0}, {"DIMS", 0}, {"SRS_NAME", 0}, {"LIMITS_ENV_LOW", 0}, {"LIMITS_ENV_HIGH", 0},
       {"AXIS_NAMES", longest(o.grids, [](const WcsGrid &g) { return g.axis_names.size(); })}, {"ORIGIN_POS", 0},
       {"OFFSET_VECTORS", longest(o.grids, [](const WcsGrid &g) { return g.offsets.size(); })}});
  KWO_STRUCTDEF *s_tpos = text_struct({"POSITION", "FRAME", "CALENDAR", "INDETERMINATE"});
  KWO_STRUCTDEF *s_period = text_struct({"_BEGIN", "_END", "RESOLUTION", "FRAME", "CALENDAR", "INDETERMINATE"});
  KWO_STRUCTDEF *s_interval = text_struct({"MIN", "MAX", "RES"});
  KWO_STRUCTDEF *s_crs = make_struct({{"REQUEST_RESPONSE", n(o.crs[0].size())}, {"REQUEST", n(o.crs[1].size())},
                                      {"RESPONSE", n(o.crs[2].size())}, {"NATIVE", n(o.crs[3].size())}});
  KWO_STRUCTDEF *s_range = make_struct({{"NAME", 0}, {"LABEL", 0}, {"DESC", 0},
                                        {"NULL_SINGLE_VALUES", n(o.range.null_values.size())},
                                        {"NUM_NULL_INTERVALS", 0},
                                        {"NULL_INTERVAL", n(o.range.null_intervals.size()), s_interval}});
  KWO_STRUCTDEF *s_axis = make_struct(
      {{"NAME", 0}, {"LABEL", 0}, {"DESC", 0},
       {"SINGLE_VALUE", longest(o.axes, [](const WcsAxis &x) { return x.single_values.size(); })},
       {"NUM_INTERVALS", 0},
       {"INTERVAL", longest(o.axes, [](const WcsAxis &x) { return x.intervals.size(); }), s_interval},
       {"DEFAULT", 0}});
  KWO_STRUCTDEF *def = make_struct(
      {{"INDEX", 0}, {"VERSION", 0}, {"UPDATE_SEQ", 0}, {"CO_NAME", 0}, {"CO_LABEL", 0}, {"CO_DESC", 0},
       {"LONLATENV", 1, s_env}, {"NUM_SPAT_DOM_LLES", 0}, {"SPAT_DOM_LONLATENV", n(o.envelopes.size()), s_env},
       {"NUM_SPAT_DOM_GRIDS", 0}, {"SPAT_DOM_GRID", n(o.grids.size()), s_grid}, {"NUM_TEMP_TM_POSITIONS", 0},
       {"TEMP_TM_POSITION", n(o.positions.size()), s_tpos}, {"NUM_TEMP_TM_PERIODS", 0},
       {"TEMP_TM_PERIOD", n(o.periods.size()), s_period}, {"RANGE", 1, s_range}, {"NUM_RANGE_AXES", 0},
       {"RANGE_AXIS", n(o.axes.size()), s_axis}, {"CRS", 1, s_crs}, {"FORMATS", n(o.formats.size())},
       {"NATIVE_FORMAT", 0}, {"INTERPOLATION_METHOD", n(o.interpolations.size())}, {"NATIVE_INTERPOLATION", 0}});
  KWO_VARIABLE *result;
  KWO_MEMINT one = 1;
  Filler f(def, KWO_MakeTempStruct(def, 1, &one, &result, 1));
  auto num = [](size_t k) { return std::to_string(k); };
  int t = 0;
  for (const std::string *s : {&o.index, &o.version, &o.update_seq, &o.name, &o.label, &o.description})
    store(f.tag(t++), *s);
  put_envelope(s_env, f.raw(t++), o.lonlat);
  store(f.tag(t++), num(o.envelopes.size()));
  put_each(s_env, f.raw(t++), o.envelopes, put_envelope);
  store(f.tag(t++), num(o.grids.size()));
  put_each(s_grid, f.raw(t++), o.grids, [](KWO_STRUCTDEF *d, char *at, const WcsGrid &g) {
    Filler gf(d, at);
    int k = 0;
    for (const std::string *s : {&g.rectified, &g.dimension, &g.srs_name, &g.low, &g.high})
      store(gf.tag(k++), *s);
    put_list(gf.tag(k++), g.axis_names);
    store(gf.tag(k++), g.origin);
    put_list(gf.tag(k++), g.offsets);
  });
  store(f.tag(t++), num(o.positions.size()));
  put_each(s_tpos, f.raw(t++), o.positions, [](KWO_STRUCTDEF *d, char *at, const WcsTimePos &p) {
    Filler pf(d, at);
    int k = 0;
    for (const std::string *s : {&p.position, &p.frame, &p.calendar, &p.indeterminate})
      store(pf.tag(k++), *s);
  });
  store(f.tag(t++), num(o.periods.size()));
  put_each(s_period, f.raw(t++), o.periods, [](KWO_STRUCTDEF *d, char *at, const WcsTimePeriod &p) {
    Filler pf(d, at);
    int k = 0;
    for (const std::string *s : {&p.begin, &p.end, &p.resolution, &p.frame, &p.calendar, &p.indeterminate})
      store(pf.tag(k++), *s);
  });
  {
    Filler rf(s_range, f.raw(t++));
    store(rf.tag(0), o.range.name);
    store(rf.tag(1), o.range.label);
    store(rf.tag(2), o.range.description);
    put_list(rf.tag(3), o.range.null_values);
    store(rf.tag(4), num(o.range.null_intervals.size()));
    put_each(s_interval, rf.raw(5), o.range.null_intervals, put_interval);
  }
  store(f.tag(t++), num(o.axes.size()));
  put_each(s_axis, f.raw(t++), o.axes, [s_interval](KWO_STRUCTDEF *d, char *at, const WcsAxis &x) {
    Filler af(d, at);
    store(af.tag(0), x.name);
    store(af.tag(1), x.label);
    store(af.tag(2), x.description);
    put_list(af.tag(3), x.single_values);
    store(af.tag(4), std::to_string(x.intervals.size()));
    put_each(s_interval, af.raw(5), x.intervals, put_interval);
    store(af.tag(6), x.def);
  });
  {
    Filler cf(s_crs, f.raw(t++));
    for (int i = 0; i < 4; ++i) put_list(cf.tag(i), o.crs[static_cast<size_t>(i)]);
  }
  put_list(f.tag(t++), o.formats);
  store(f.tag(t++), o.native_format);
  put_list(f.tag(t++), o.interpolations);
  store(f.tag(t++), o.default_interpolation);
  return result;
}

KWO_VARIABLE *wcs_getcoverageoffering(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndexKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, index_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  if (o->offerings.empty()) fail("Error: No coverage offerings are available...call DescribeCoverage first.");
  int index = kw.index ? var_int(kw.index) : 0;
  if (index < 0 || static_cast<size_t>(index) >= o->offerings.size()) fail("Error: Index keyword is not a valid index.");
  return build_offering(o->offerings[static_cast<size_t>(index)]);
}

// An object freed by a session reset releases its native object.
void session_reset_of(KWO_HEAPVAR *hv, const ServiceClass &c) {
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, c.name, 0);
  if (!top) return;
  KWO_LONG64 *slot = kwo_module::ClassPart(*c.def, c.name, top).field<KWO_LONG64>(c.tag);
  try {
    free_native(slot);
  } catch (...) {
  }
}
void wms_session_reset(KWO_HEAPVAR *hv) { session_reset_of(hv, kWms); }
void wcs_session_reset(KWO_HEAPVAR *hv) { session_reset_of(hv, kWcs); }

// ---- tables

KWO_TAGDEF wcs_tags[] = {{const_cast<char *>("KWONETOGCWCS_TOP"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("COGCWCSPTR"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("KWONETOGCWCS_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                         {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF wms_tags[] = {{const_cast<char *>("KWONETOGCWMS_TOP"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("COGCWMSPTR"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("KWONETOGCWMS_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                         {nullptr, nullptr, nullptr, 0}};

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
#define KW KWO_SYSFUN_DEF_F_KEYWORDS
KWO_SYSFUN_DEF2 functions[] = {
    {FN(wcs_describecoverage), "KWONETOGCWCS::DESCRIBECOVERAGE", 1, 1, KW, nullptr},
    {FN(wcs_getcapabilities), "KWONETOGCWCS::GETCAPABILITIES", 1, 1, KW, nullptr},
    {FN(wcs_getcoverage), "KWONETOGCWCS::GETCOVERAGE", 2, 2, KW, nullptr},
    {FN(wcs_getcoverageoffering), "KWONETOGCWCS::GETCOVERAGEOFFERING", 1, 1, KW, nullptr},
    {FN(wcs_getcoverageofferingbriefs), "KWONETOGCWCS::GETCOVERAGEOFFERINGBRIEFS", 1, 1, KW, nullptr},
    {FN(wcs_getservicesection), "KWONETOGCWCS::GETSERVICESECTION", 1, 1, KW, nullptr},
    {FN(wcs_init), "KWONETOGCWCS::INIT", 1, 1, KW, nullptr},
    {FN(wms_getcapabilities), "KWONETOGCWMS::GETCAPABILITIES", 1, 1, KW, nullptr},
    {FN(wms_getfeatureinfo), "KWONETOGCWMS::GETFEATUREINFO", 2, 2, KW, nullptr},
    {FN(wms_getlayers), "KWONETOGCWMS::GETLAYERS", 1, 1, KW, nullptr},
    {FN(wms_getmap), "KWONETOGCWMS::GETMAP", 2, 2, KW, nullptr},
    {FN(wms_getservicesection), "KWONETOGCWMS::GETSERVICESECTION", 1, 1, KW, nullptr},
    {FN(wms_init), "KWONETOGCWMS::INIT", 1, 1, KW, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(wcs_cleanup), "KWONETOGCWCS::CLEANUP", 1, 1, 0, nullptr},
    {FN(wcs_getproperty), "KWONETOGCWCS::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(wcs_parseurl), "KWONETOGCWCS::PARSEURL", 2, 2, 0, nullptr},
    {FN(wcs_setproperty), "KWONETOGCWCS::SETPROPERTY", 1, 1, KW, nullptr},
    {FN(wms_cleanup), "KWONETOGCWMS::CLEANUP", 1, 1, 0, nullptr},
    {FN(wms_getproperty), "KWONETOGCWMS::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(wms_parseurl), "KWONETOGCWMS::PARSEURL", 2, 2, 0, nullptr},
    {FN(wms_setproperty), "KWONETOGCWMS::SETPROPERTY", 1, 1, KW, nullptr},
};
#undef KW
#undef FN

int start() { return CCurl::CurlGlobalStart() ? 1 : 0; }

kwo_module::Structure structures[] = {{"KWONETOGCWCS", wcs_tags, true, wcs_session_reset, &g_wcs_def},
                                      {"KWONETOGCWMS", wms_tags, true, wms_session_reset, &g_wms_def}};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr,   "KWO_MBLK_OGC",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block,  start,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
