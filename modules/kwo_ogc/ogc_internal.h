// What the files of the OGC module share: the message helpers, the records
// read from capabilities and describe-coverage documents, the native service
// objects, the SAX handler base, and the binding of the language objects
// with the helpers that build result structures.
#ifndef KWO_OGC_INTERNAL_H
#define KWO_OGC_INTERNAL_H

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <array>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "kwo_module.h"
#include "ogc_curl.h"

namespace xc = xercesc;

namespace kwo_ogc {

extern KWO_MSG_BLOCK *g_block;
extern KWO_STRUCTDEF *g_wms_def;
extern KWO_STRUCTDEF *g_wcs_def;

[[noreturn]] void fail(const std::string &text);
[[noreturn]] void fail2(const std::string &text, const std::string &value);
void info(const std::string &text);

// ---- text (ogc_service.cpp)

std::string to_utf8(const XMLCh *s, XMLSize_t n);
std::string to_utf8(const XMLCh *s);
std::string lower(std::string s);
std::string lower_name(const XMLCh *s);
void append_text(std::string &slot, std::string text, bool trim = false, bool comma = false);
void store(KWO_STRING *dst, const std::string &t);
bool file_exists(const std::string &p);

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

void start_xml();
bool capabilities(COgcBase &o, xc::DefaultHandler &handler, const char *service, const char *path, const char *url,
                  int schema, int validation);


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

extern const ServiceClass kWms;
extern const ServiceClass kWcs;

KWO_LONG64 *bind(KWO_VARIABLE *self, const ServiceClass &c);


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

std::string var_text(KWO_VARIABLE *v);
int var_int(KWO_VARIABLE *v);
KWO_LONG var_long(KWO_VARIABLE *v);
std::string string_arg(KWO_VARIABLE *v);
std::vector<std::string> var_texts(KWO_VARIABLE *v);

void put_text(KWO_VARIABLE *dst, const std::string &t);
void put_long(KWO_VARIABLE *dst, KWO_LONG v);
KWO_VARIABLE *string_vector(const std::vector<std::string> &t, bool scalar_when_empty = true);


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
DocArgs doc_args(const DocKw &kw);
extern KWO_KWDEF wms_cap_kw[];
extern KWO_KWDEF wcs_cap_kw[];
extern KWO_KWDEF wcs_des_kw[];


// ---- structures of the records

// One tag of an anonymous result structure: its name, its vector length
// (0: a scalar) and its sub-structure (null: a STRING tag).
struct TagSpec {
  const char *name;
  KWO_MEMINT n;                 // 0 scalar, else vector length
  KWO_STRUCTDEF *sub = nullptr;  // null: STRING
};

KWO_STRUCTDEF *make_struct(const std::vector<TagSpec> &tags);
KWO_STRUCTDEF *text_struct(std::initializer_list<const char *> names);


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

void put_list(KWO_STRING *dst, const std::vector<std::string> &list);


struct LayersKw {
  int kw_free;
  KWO_VARIABLE *count, *index, *number;
};
extern KWO_KWDEF layers_kw[];
int chosen_records(const LayersKw &kw, int total, const char *too_large, int &index);

// ---- the methods of each class (ogc_wms.cpp, ogc_wcs.cpp)

KWO_VARIABLE *wms_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *wms_getmap(int, KWO_VARIABLE *argv[], char *);
KWO_VARIABLE *wms_getfeatureinfo(int, KWO_VARIABLE *argv[], char *);
KWO_VARIABLE *wms_getlayers(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *wms_getservicesection(int, KWO_VARIABLE *argv[], char *);
KWO_VARIABLE *wcs_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *wcs_describecoverage(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *wcs_getcoverage(int, KWO_VARIABLE *argv[], char *);
KWO_VARIABLE *wcs_getcoverageofferingbriefs(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *wcs_getservicesection(int, KWO_VARIABLE *argv[], char *);
KWO_VARIABLE *wcs_getcoverageoffering(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_ogc

#endif
