// The coverage service KWONETOGCWCS: its capabilities and describe-coverage
// documents read into records, the GetCoverage request, and the methods
// that hand the records out.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ogc_internal.h"

namespace kwo_ogc {

namespace {

// A coverage name as one value of the Coverage parameter: characters that
// would end the value, split the list or be decoded otherwise ("&", ",",
// "=", "+", "%", "#" and the like) are percent-encoded.
std::string coverage_name_value(const std::string &name) {
  // The predicate answers true for bytes that stay as they are, among them those from 0x80 up, so
  // UTF-8 names pass unchanged. The test for 0 is needed because strchr also finds the terminator
  // of its string.
  return PercentEncode(name, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           (c != 0 && std::strchr("-._~:/", c) != nullptr);
  });
}

// The text of an element goes to a field, or to the last entry of a list.
struct TextTarget {
  // At most one of the two pointers is set; with neither, text is dropped. They point into the
  // owner's records and own nothing. For a list the last entry is looked up at each use, so the
  // list may grow in between.
  std::string *field = nullptr;
  std::vector<std::string> *list = nullptr;
  bool split = false;  // words of the text become entries (CRS and format lists)
};

// Appends text to a list's last entry; with split, every further word at
// blanks and commas becomes an entry of its own.
void list_text(std::vector<std::string> &list, const std::string &text, bool split) {
  // Makes sure that back() has an entry to work on.
  if (list.empty()) list.emplace_back();
  // A text without blank or comma is a single word and joins the last entry. In split mode its
  // trailing line ends are trimmed as well.
  if (!split || text.find_first_of(" ,") == std::string::npos) {
    append_text(list.back(), text, split);
    return;
  }
  // The first word goes to the entry that collect_entry has opened, later ones get new entries.
  // With one empty entry, "EPSG:4326, EPSG:32612" yields two entries; the empty word between comma
  // and blank is skipped.
  bool first = true;
  size_t i = 0;
  // When no separator is left, j is the size and i ends one past it, which stops the loop. The
  // test with <= lets an empty remainder through once.
  while (i <= text.size()) {
    size_t j = text.find_first_of(" ,", i);
    if (j == std::string::npos) j = text.size();
    // A word is cut to 1023 bytes. Line ends do not separate words, so those at the end of a word
    // are trimmed next.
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
  // The owner is kept a second time under its own type, as the handlers fill fields of COgcWcs.
  explicit WcsSaxHelper(COgcWcs *owner) : SaxHelper(owner), wcs_(owner) {}

  // The parser may deliver the text of one element in several calls, so each piece is appended to
  // the target. With text_state_ 0 no element is being collected, and the white space between
  // elements falls away here. Text that exception_text claims goes no further.
  void characters(const XMLCh *chars, const XMLSize_t n) override {
    if (!text_state_) return;
    std::string t = to_utf8(chars, n);
    if (exception_text(text_state_, t) || t.empty()) return;
    if (target_.field) append_text(*target_.field, t);
    else if (target_.list) list_text(*target_.list, t, target_.split);
  }

 protected:
  COgcWcs *wcs_;
  // 0 means that no text is wanted, 1 that it goes to target_. The same variable is handed to
  // exception_element and exception_text for the exception documents.
  int text_state_ = 0;
  TextTarget target_;
  // Read from the root element by check_version and copied into every record made after it.
  std::string version_, update_seq_;

  // Directs the text that follows to a field. The field is not emptied, so a repeated element adds
  // to the text already there.
  void collect(std::string &field) {
    text_state_ = 1;
    target_ = TextTarget{&field, nullptr, false};
  }
  // The entry is made at the start tag, so an element without text still leaves an empty entry.
  void collect_entry(std::vector<std::string> &list, bool split = false) {
    list.emplace_back();
    text_state_ = 1;
    target_ = TextTarget{nullptr, &list, split};
  }
  // Called at every end tag, also that of a child. Text that follows a child inside the same
  // element is therefore not collected: of "a", a child and "c" only "a" and the child's own text
  // are kept.
  void end_text() {
    text_state_ = 0;
    target_ = TextTarget{};
  }
  // Runs at the root element, before any record exists. A missing version or one other than 1.0.0
  // ends the parse with an error, so later code can count on 1.0.0.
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
    // The first pos fills the lower pair of strings, the second the other pair, and further ones
    // are counted but ignored. The caller has to set both counters to 0 where a new box starts.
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
  // Number of pos and timePosition elements seen in the current box.
  int pos_count_ = 0, time_count_ = 0;
};

// Reads a capabilities document into the owner's briefs and service record. The section that was
// opened last decides what an element name means, since names such as "name" and "description"
// occur in several of them.
class WcsCapHandler : public WcsSaxHelper {
 public:
  using WcsSaxHelper::WcsSaxHelper;

  void startElement(const XMLCh *, const XMLCh *local_x, const XMLCh *, const xc::Attributes &raw_attrs) override {
    const Attrs a(raw_attrs);
    const std::string e = lower_name(local_x);
    // There is one current section and no stack. A section inside the root replaces CAP, and its
    // end tag leads to 0 and not back to CAP.
    if (e == "wcs_capabilities" && section_ != CAP) {
      section_ = CAP;
      check_version(a);
    } else if (e == "contentmetadata") {
      section_ = CONTENT;
    } else if (e == "service" && section_ != SERVICE) {
      section_ = SERVICE;
    } else if (e == "serviceexceptionreport") {
      // The numbers 13 and 15 mark the two kinds of exception document and are passed on to
      // exception_element as they are.
      section_ = 13;
    } else if (e == "exceptionreport") {
      section_ = 15;
    }
    if (section_ == CONTENT) {
      if (e == "coverageofferingbrief") {
        wcs_->briefs.emplace_back();
        // briefs is a deque, so entries added at the end do not move this one. The pointer stays
        // on the current brief until the next one starts.
        brief_ = &wcs_->briefs.back();
        // The number is taken after the entry was added, so the first brief gets "0".
        brief_->index = std::to_string(wcs_->briefs.size() - 1);
        brief_->version = version_;
        brief_->update_seq = update_seq_;
        // Without this reset the box of a second brief would count as the third and fourth pos and
        // stay empty.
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
      // The record is made at the first child element. A service element without children leaves
      // the pointer null, and wcs_getservicesection then answers 0.
      if (!wcs_->service) wcs_->service = std::make_unique<WcsService>();
      // The position of a name is its index in items, and wcs_getservicesection relies on the same
      // order. A new name needs a matching change there and in the loop bound of 17.
      static const char *const names[] = {"name", "label", "description", "individualname", "organisationname",
                                          "positionname", "voice", "facsimile", "deliverypoint", "city",
                                          "administrativearea", "postalcode", "country", "electronicmailaddress",
                                          "onlineresource", "fees", "accessconstraints"};
      auto &it = wcs_->service->items;
      if (e == "keyword") collect_entry(wcs_->service->keywords);
      for (size_t i = 0; i < 17; ++i)
        if (e == names[i]) {
          // Index 14 is the online resource, whose address stands in the href attribute. Text of
          // the element, if there is some, is appended to it.
          if (i == 14) get_attr(a, "href", it[i]);
          collect(it[i]);
        }
    }
  }

  void endElement(const XMLCh *, const XMLCh *local_x, const XMLCh *) override {
    const std::string e = lower_name(local_x);
    end_text();
    // A section is closed by its own end tag only, so the end tags of elements within it leave the
    // state alone.
    if ((e == "wcs_capabilities" && section_ == CAP) || (e == "contentmetadata" && section_ == CONTENT) ||
        (e == "service" && section_ == SERVICE) || (e == "serviceexceptionreport" && section_ == 13) ||
        (e == "exceptionreport" && section_ == 15))
      section_ = 0;
  }

 private:
  // The values differ from 0 for no section and from 13 and 15 for the exception documents.
  enum { CAP = 1, CONTENT = 2, SERVICE = 3 };
  int section_ = 0;
  // Null until the first brief starts; elements before it are ignored.
  WcsBrief *brief_ = nullptr;
};

// Reads a coverage description into the owner's offerings. startElement works in two steps: the
// name first moves section_ and sub_, then the switch stores the element according to the new
// state. The pointers to current records say where nested elements belong.
class WcsDesCovHandler : public WcsSaxHelper {
 public:
  using WcsSaxHelper::WcsSaxHelper;

  void startElement(const XMLCh *, const XMLCh *local_x, const XMLCh *, const xc::Attributes &raw_attrs) override {
    const Attrs a(raw_attrs);
    // The name is kept in its own case too. A document can hold both rangeSet and RangeSet, or
    // axisDescription and AxisDescription, and only the capitalised element may open the state. In
    // lower case the pair would count twice.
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
      // Without this a min or max in the null values could land in the last interval of an axis,
      // as both share the pointer.
      interval_ = nullptr;
    } else if (section_ == RANGE && raw == "AxisDescription") sub_ = AXIS;
    else if (e == "supportedcrss") section_ = CRSS;
    else if (e == "supportedformats") section_ = FORMATS;
    else if (e == "supportedinterpolations") section_ = INTERPOLATIONS;
    else if (e == "serviceexceptionreport") section_ = 13;
    else if (e == "exceptionreport") section_ = 15;

    // A copy of the pointer for this call. The OFFER case renews both when a new offering starts;
    // the other cases skip their work while there is none.
    WcsOffering *o = offering_;
    switch (section_) {
      case DESC:
        // Other elements can arrive in this section, but the version attributes belong to the root
        // alone.
        if (e == "coveragedescription") check_version(a);
        break;
      case OFFER:
        if (e == "coverageoffering") {
          wcs_->offerings.emplace_back();
          offering_ = o = &wcs_->offerings.back();
          o->index = std::to_string(wcs_->offerings.size() - 1);
          o->version = version_;
          o->update_seq = update_seq_;
          // These pointers still lead into the previous offering. Left as they are, elements of
          // the new one could be stored in the old.
          envelope_ = nullptr;
          grid_ = nullptr;
          period_ = nullptr;
          axis_ = nullptr;
          interval_ = nullptr;
        } else if (o) {
          // These three are taken only while OFFER is the current section. Once a nested section
          // such as lonLatEnvelope has closed, section_ is 0, and a later name or label is not
          // stored.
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
          // The start tag of the box makes a new record, and the elements inside fill it. The
          // state step above has already set the pos counters to 0.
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
            // The kind of element is kept as text, because it goes out as the text tag RECTIFIED.
            grid_->rectified = e == "grid" ? "No" : "Yes";
          } else if (grid_) {
            // Here pos is the origin of the grid and not a corner of a box. That is why sub_ keeps
            // the two apart.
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
        // A single position takes its attributes and its text from the same element, and each one
        // makes a record of its own.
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
          // The period has one set of frame, calendar and indeterminate fields, and it is filled
          // from the begin position. From the end position only the text is kept.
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
            // A new axis has no interval yet. Until one opens, interval_text ignores min, max and
            // res.
            interval_ = nullptr;
          } else if (axis_) {
            if (e == "interval") {
              axis_->intervals.emplace_back();
              // Taken again after each new interval, so the pointer always follows the entry that
              // was added last.
              interval_ = &axis_->intervals.back();
            } else if (e == "name") collect(axis_->name);
            else if (e == "label") collect(axis_->label);
            else if (e == "description") collect(axis_->description);
            else if (e == "singlevalue") collect_entry(axis_->single_values);
            else if (e == "default") collect(axis_->def);
            else interval_text(e);
          }
        } else if (sub_ == NULLS) {
          // Null values belong to the range set as a whole, so they go to o->range and not to an
          // axis.
          if (e == "singlevalue") collect_entry(o->range.null_values);
          else if (e == "interval") {
            o->range.null_intervals.emplace_back();
            interval_ = &o->range.null_intervals.back();
          } else interval_text(e);
        } else {
          // With no sub-state the element describes the range set itself. endElement clears sub_
          // after an axis or the null values, so a label that follows them still arrives here.
          if (e == "name") collect(o->range.name);
          else if (e == "label") collect(o->range.label);
          else if (e == "description") collect(o->range.description);
        }
        break;
      case CRSS: {
        if (!o) break;
        // The order fixes the index in crs, and build_offering gives it out in the same order as
        // REQUEST_RESPONSE, REQUEST, RESPONSE and NATIVE.
        static const char *const lists[] = {"requestresponsecrss", "requestcrss", "responsecrss", "nativecrss"};
        for (size_t i = 0; i < 4; ++i)
          if (e == lists[i]) collect_entry(o->crs[i], true);
        break;
      }
      case FORMATS:
        if (!o) break;
        // The native format is an attribute of the enclosing element, while the list comes from
        // its children.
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
    // With exact set, the name has to match in case as well, so the end tag of rangeSet does not
    // close the section that RangeSet opened.
    struct End { const char *name; int section; bool exact; };
    static const End ends[] = {{"coveragedescription", DESC, false}, {"coverageoffering", OFFER, false},
                               {"lonlatenvelope", LONLAT, false}, {"spatialdomain", SPATIAL, false},
                               {"temporaldomain", TEMPORAL, false}, {"RangeSet", RANGE, true},
                               {"supportedcrss", CRSS, false}, {"supportedformats", FORMATS, false},
                               {"supportedinterpolations", INTERPOLATIONS, false},
                               {"serviceexceptionreport", 13, false}, {"exceptionreport", 15, false}};
    // After a match section_ is 0, which no row holds, so the remaining rows cannot match.
    for (const End &x : ends)
      if (section_ == x.section && (x.exact ? raw == x.name : e == x.name)) {
        section_ = 0;
        sub_ = 0;
      }
    // Leaves the sub-state but stays in the section, so that the next element is read as a direct
    // part of it.
    if ((section_ == SPATIAL && (e == "envelope" || e == "envelopewithtimeperiod" || e == "grid" || e == "rectifiedgrid")) ||
        (section_ == RANGE && (raw == "AxisDescription" || e == "nullvalues")))
      sub_ = 0;
    // After the end of a period, stray begin or end positions are ignored until the next one
    // starts.
    if (section_ == TEMPORAL && e == "timeperiod") period_ = nullptr;
  }

 private:
  // The sections run from 1 to 9 and so stay clear of 13 and 15, which share the same variable.
  enum { DESC = 1, OFFER, LONLAT, SPATIAL, TEMPORAL, RANGE, CRSS, FORMATS, INTERPOLATIONS };
  // One numbering serves both sections with sub-states: the first two belong to SPATIAL, the other
  // two to RANGE.
  enum { ENVELOPE = 1, GRID, NULLS, AXIS };
  int section_ = 0, sub_ = 0;
  // The current records, owned by the owner's lists. Each is null until its element has been seen
  // and is set again when the next one starts.
  WcsOffering *offering_ = nullptr;
  WcsEnvelope *envelope_ = nullptr;
  WcsGrid *grid_ = nullptr;
  WcsTimePeriod *period_ = nullptr;
  WcsAxis *axis_ = nullptr;
  WcsInterval *interval_ = nullptr;

  // Shared by the axis intervals and the null intervals: interval_ points to whichever of them
  // opened last.
  void interval_text(const std::string &e) {
    if (!interval_) return;
    if (e == "min") collect(interval_->min);
    else if (e == "max") collect(interval_->max);
    else if (e == "res") collect(interval_->res);
  }
};

}  // namespace

void COgcWcs::GetCapabilities(const char *path, const char *url, int schema, int validation) {
  // The old records go first, so a request that fails does not leave them behind as if they were
  // its result.
  ClearRecords();
  request.clear();
  response_path.clear();
  WcsCapHandler handler(this);
  // False means that the document was downloaded to a file only, so there is nothing to count.
  if (!capabilities(*this, handler, "WCS", path, url, schema, validation)) return;
  // Handing out the briefs starts again with the first one.
  brief_cursor = 0;
  Status("Number of brief coverage decriptions found: " + std::to_string(briefs.size()) + ".");
  Status("Get Capabilites request completed.");
}

void COgcWcs::DescribeCoverage(const std::vector<std::string> &names, const char *path, int schema, int validation) {
  // Both texts have to be empty before ParseXml, which raises an error when it finds either one
  // filled. The briefs and the service record of an earlier GetCapabilities are left alone.
  service_exception.clear();
  exception_report.clear();
  offerings.clear();
  request.clear();
  response_path.clear();
  if (!names.empty()) {
    // The whole list, however long: a cut list would ask for other coverages.
    std::string list = coverage_name_value(names[0]);
    // The commas between names stay bare, while those inside a name are encoded: "dem" and "a,b"
    // are sent as dem, a bare comma, and a%2Cb.
    for (size_t i = 1; i < names.size(); ++i) list += "," + coverage_name_value(names[i]);
    request = "Version=" + version + "&Service=WCS&Request=DescribeCoverage&Coverage=" + list;
    CurlSetQuery(request);
  }
  // The handler writes straight into offerings, which was emptied above. If the parse fails
  // midway, the offerings read so far remain.
  WcsDesCovHandler handler(this);
  if (path) {
    CheckFileExists(path, "Error: File does not exist.");
    Status(std::string("Parsing describe coverage from an XML existing file:") + path);
    ParseXml(handler, path, schema, validation, false);
    // Stored under the same base name that a fetched document is given, and only after it has
    // parsed.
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

// Requests one coverage and answers the path of the file. The params are a ready piece of query
// text and are appended as they stand, so the caller has to encode the values.
std::string COgcWcs::GetCoverage(const std::string &params) {
  service_exception.clear();
  exception_report.clear();
  coverage_count = 0;
  request.clear();
  response_path.clear();
  request = "Version=" + version + "&Service=WCS&Request=GetCoverage&" + params;
  CurlSetQuery(request);
  CurlSetResponseFile(file3);
  // Until here request held the query alone. From now on it is the full address.
  request = CurlBuildUrl();
  Status("Sending Http Get Request: " + request);
  CurlHttpGet(request);
  // Set once the transfer has returned. It stays 1 when a check below rejects the file.
  coverage_count = 1;
  std::string file = CurlGetResponseFile();
  if (file.empty()) ThrowA("Error: failed to get a coverage");
  CheckFileExists(file, "Error: Get Coverage request failed to retrieve a data file.");
  Status("Coverage file written to: " + file);
  // The extension set by CurlDeriveFileExtension tells an XML answer from data. This branch always
  // ends in an error, raised either by ParseXml or by the last line of the branch.
  if (FindNoCase(file_extension(), "xml") != std::string::npos) {
    // A service exception document raises its own error; other XML is no coverage.
    std::deque<WcsBrief> keep_briefs;
    // The handler would add to briefs and service if the answer were a capabilities document. Both
    // are put aside for the parse and put back on either way out, so a failed GetCoverage does not
    // change what GetCapabilities has read.
    keep_briefs.swap(briefs);
    std::unique_ptr<WcsService> keep_service = std::move(service);
    WcsCapHandler handler(this);
    try {
      ParseXml(handler, file, 0, 0, true);
    } catch (...) {
      // The swap also discards what this parse added, since that leaves with keep_briefs.
      briefs.swap(keep_briefs);
      service = std::move(keep_service);
      throw;
    }
    briefs.swap(keep_briefs);
    service = std::move(keep_service);
    // Reached when the XML parsed well and held no exception text.
    ThrowB("Error: Received an XML file instead of a coverage.", file_extension());
  }
  FailOnHtml();
  Status("Number of Coverages retrieved: " + std::to_string(coverage_count) + ".");
  Status("Get Coverage request completed.");
  return file;
}

// ---- methods

KWO_VARIABLE *wcs_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wcs_cap_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  DocArgs a = doc_args(kw);
  guarded([&] {
    // A null pointer means that the keyword was not given. The strings live in a, which outlasts
    // the call.
    o->GetCapabilities(a.has_path ? a.path.c_str() : nullptr, a.has_url ? a.url.c_str() : nullptr, a.schema,
                       a.validation);
  });
  size_t n = o->briefs.size();
  // An INT has 16 bits, so 32767 is the last count given as INT and 32768 comes back as LONG.
  if (n > 32767) return KWO_GettmpLong(static_cast<KWO_LONG>(n));
  return KWO_GettmpInt(static_cast<KWO_INT>(n));
}

KWO_VARIABLE *wcs_describecoverage(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wcs_des_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  // Exactly one of the two sources has to be named. These tests come before DescribeCoverage, so a
  // wrong call leaves the earlier offerings in place.
  if (!kw.from_file && !kw.names) fail("Error: The NAMES keyword must be set.");
  if (kw.from_file && kw.names) fail("Error: NAMES and FROM_FILE keywords are mutally exclusive..");
  DocArgs a = doc_args(kw);
  std::vector<std::string> names;
  if (kw.names) names = var_texts(kw.names);
  guarded([&] { o->DescribeCoverage(names, a.has_path ? a.path.c_str() : nullptr, a.schema, a.validation); });
  if (kw.count) put_long(kw.count, static_cast<KWO_LONG>(o->offerings.size()));
  std::vector<std::string> result;
  // The names come in the order of the offerings, so the position of a name is the INDEX that
  // wcs_getcoverageoffering expects.
  for (const WcsOffering &x : o->offerings) result.push_back(x.name);
  return string_vector(result);
}

KWO_VARIABLE *wcs_getcoverage(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWcs>(argv[0], kWcs);
  std::string params = string_arg(argv[1]);
  // Refused before the object is touched, so the state of the last request stays.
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
  // Answers how many records to hand out and puts the number of the first into index.
  const int n = chosen_records(kw, static_cast<int>(o->briefs.size()),
                               "Error: Invalid Index keyword value. Index is greater than the total available briefs.",
                               index);
  // With no briefs to give, the answer is the integer 0 and not a structure.
  if (n == 0) return KWO_GettmpInt(0);
  // The elements of a structure array share one definition, so the KEYWORDS tag takes the longest
  // list among the chosen briefs. With 2, 0 and 5 keywords its length is 5 for each of the three.
  KWO_MEMINT k = 0;
  for (int i = 0; i < n; ++i)
    k = std::max<KWO_MEMINT>(k, static_cast<KWO_MEMINT>(o->briefs[static_cast<size_t>(index + i)].keywords.size()));
  // The tags are filled by number below, so this order and the order of the store calls have to
  // change together.
  KWO_STRUCTDEF *def = make_struct({{"INDEX", 0}, {"NAME", 0}, {"LABEL", 0}, {"SRS_NAME", 0}, {"POS1", 0},
                                    {"DIMS1", 0}, {"POS2", 0}, {"DIMS2", 0}, {"TM_POS1", 0}, {"TM_POS2", 0},
                                    {"KEYWORDS", k}, {"DESCRIPTION", 0}, {"VERSION", 0}, {"UPDATE_SEQ", 0}});
  KWO_VARIABLE *result;
  KWO_MEMINT dim = n;
  char *data = KWO_MakeTempStruct(def, 1, &dim, &result, 1);
  for (int e = 0; e < n; ++e) {
    const WcsBrief &b = o->briefs[static_cast<size_t>(index + e)];
    // Elements lie def->length bytes apart, so element 2 starts at twice that length.
    Filler f(def, data + static_cast<size_t>(def->length) * static_cast<size_t>(e));
    // Runs on across the three steps: the texts take tags 0 to 9, the keywords tag 10 and the rest
    // tags 11 to 13.
    int t = 0;
    for (const std::string *s : {&b.index, &b.name, &b.label, &b.srs_name, &b.pos1, &b.dims1, &b.pos2, &b.dims2,
                                 &b.tpos1, &b.tpos2})
      store(f.tag(t++), *s);
    put_list(f.tag(t++), b.keywords);
    for (const std::string *s : {&b.description, &b.version, &b.update_seq}) store(f.tag(t++), *s);
  }
  // The cursor ends up behind the last brief given out.
  o->brief_cursor = static_cast<size_t>(index + n);
  return result;
}

KWO_VARIABLE *wcs_getservicesection(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWcs>(argv[0], kWcs);
  // The record is missing until a service section with content has been read; the integer 0 tells
  // the caller so.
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
  // KEYWORDS sits at tag 3 and has no place in items. Items 0 to 2 therefore keep their number and
  // items 3 to 16 move up by one, so the online resource, item 14, goes to tag 15.
  for (int i = 0; i < 3; ++i) store(f.tag(i), s.items[static_cast<size_t>(i)]);
  put_list(f.tag(3), s.keywords);
  for (int i = 3; i < 17; ++i) store(f.tag(i + 1), s.items[static_cast<size_t>(i)]);
  return result;
}

namespace {

struct IndexKw {
  int kw_free;
  // Stays null when the keyword is not given, because the structure starts zeroed. The first
  // offering is then meant.
  KWO_VARIABLE *index;
};
KWO_KWDEF index_kw[] = {
    {"INDEX", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(IndexKw, index)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The largest size_of over the records, or 0 when there are none. It gives the length of a tag
// that all elements of a structure array share.
template <typename C, typename F>
KWO_MEMINT longest(const C &records, F size_of) {
  KWO_MEMINT m = 0;
  for (const auto &r : records) m = std::max<KWO_MEMINT>(m, static_cast<KWO_MEMINT>(size_of(r)));
  return m;
}

// The order of the texts has to match s_env in build_offering. The box in longitude and latitude
// and those of the spatial domain both go through here.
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
// Calls put for each record with the address of its element, def->length bytes after the one
// before. For an empty list nothing is called and at is not used.
template <typename C, typename F>
void put_each(KWO_STRUCTDEF *def, char *at, const C &records, F put) {
  size_t i = 0;
  for (const auto &r : records) put(def, at + static_cast<size_t>(def->length) * i++, r);
}

// Builds one structure for an offering. The nested definitions are made first, as the outer ones
// refer to them, and then the tags are filled in the order in which they were declared.
KWO_VARIABLE *build_offering(const WcsOffering &o) {
  auto n = [](size_t k) { return static_cast<KWO_MEMINT>(k); };
  KWO_STRUCTDEF *s_env = text_struct({"SRS_NAME", "POS1", "DIMS1", "POS2", "DIMS2", "TIME_POS1", "TIME_POS2"});
  // Grids may differ in the number of axis names and offset vectors, so both tags take the longest
  // list.
  KWO_STRUCTDEF *s_grid = make_struct(
      {{"RECTIFIED", 0}, {"DIMS", 0}, {"SRS_NAME", 0}, {"LIMITS_ENV_LOW", 0}, {"LIMITS_ENV_HIGH", 0},
       {"AXIS_NAMES", longest(o.grids, [](const WcsGrid &g) { return g.axis_names.size(); })}, {"ORIGIN_POS", 0},
       {"OFFSET_VECTORS", longest(o.grids, [](const WcsGrid &g) { return g.offsets.size(); })}});
  KWO_STRUCTDEF *s_tpos = text_struct({"POSITION", "FRAME", "CALENDAR", "INDETERMINATE"});
  KWO_STRUCTDEF *s_period = text_struct({"_BEGIN", "_END", "RESOLUTION", "FRAME", "CALENDAR", "INDETERMINATE"});
  KWO_STRUCTDEF *s_interval = text_struct({"MIN", "MAX", "RES"});
  KWO_STRUCTDEF *s_crs = make_struct({{"REQUEST_RESPONSE", n(o.crs[0].size())}, {"REQUEST", n(o.crs[1].size())},
                                      {"RESPONSE", n(o.crs[2].size())}, {"NATIVE", n(o.crs[3].size())}});
  // NUM_NULL_INTERVALS stands beside the array so that the reader can tell the real number of
  // entries.
  KWO_STRUCTDEF *s_range = make_struct({{"NAME", 0}, {"LABEL", 0}, {"DESC", 0},
                                        {"NULL_SINGLE_VALUES", n(o.range.null_values.size())},
                                        {"NUM_NULL_INTERVALS", 0},
                                        {"NULL_INTERVAL", n(o.range.null_intervals.size()), s_interval}});
  // With axes of 3 and 1 intervals, INTERVAL has room for 3 in both elements, and NUM_INTERVALS, 3
  // and 1, tells how many of them are filled.
  KWO_STRUCTDEF *s_axis = make_struct(
      {{"NAME", 0}, {"LABEL", 0}, {"DESC", 0},
       {"SINGLE_VALUE", longest(o.axes, [](const WcsAxis &x) { return x.single_values.size(); })},
       {"NUM_INTERVALS", 0},
       {"INTERVAL", longest(o.axes, [](const WcsAxis &x) { return x.intervals.size(); }), s_interval},
       {"DEFAULT", 0}});
  // Each list is preceded by a tag with its count. The calls below number the tags with t, so a
  // tag added here needs its call at the same place there.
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
  // The counts are handed out as text, like the other plain tags.
  auto num = [](size_t k) { return std::to_string(k); };
  int t = 0;
  for (const std::string *s : {&o.index, &o.version, &o.update_seq, &o.name, &o.label, &o.description})
    store(f.tag(t++), *s);
  // raw gives the address of a nested structure, where tag gives a text cell. There is exactly one
  // box of this kind, so it goes without a count.
  put_envelope(s_env, f.raw(t++), o.lonlat);
  store(f.tag(t++), num(o.envelopes.size()));
  put_each(s_env, f.raw(t++), o.envelopes, put_envelope);
  store(f.tag(t++), num(o.grids.size()));
  put_each(s_grid, f.raw(t++), o.grids, [](KWO_STRUCTDEF *d, char *at, const WcsGrid &g) {
    Filler gf(d, at);
    // The grid's own tag counter; t goes on counting the tags of the outer structure.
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
    // The same order as in s_period, with the begin position in the tag _BEGIN and the end
    // position in _END.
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
  // put_each passes only the definition of the axis, so the nested one for the intervals has to be
  // captured.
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
    // Tag i takes list i, in the order set by the lists array of WcsDesCovHandler.
    for (int i = 0; i < 4; ++i) put_list(cf.tag(i), o.crs[static_cast<size_t>(i)]);
  }
  put_list(f.tag(t++), o.formats);
  store(f.tag(t++), o.native_format);
  put_list(f.tag(t++), o.interpolations);
  store(f.tag(t++), o.default_interpolation);
  return result;
}

}  // namespace

KWO_VARIABLE *wcs_getcoverageoffering(int argc, KWO_VARIABLE *argv[], char *argk) {
  IndexKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, index_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWcs>(argv[0], kWcs);
  // Tested on its own, so that a missing DescribeCoverage gets a clearer message than a wrong
  // index.
  if (o->offerings.empty()) fail("Error: No coverage offerings are available...call DescribeCoverage first.");
  int index = kw.index ? var_int(kw.index) : 0;
  // The negative case is tested before the conversion to size_t, which would turn it into a huge
  // number. With 3 offerings, 0 to 2 are accepted.
  if (index < 0 || static_cast<size_t>(index) >= o->offerings.size()) fail("Error: Index keyword is not a valid index.");
  return build_offering(o->offerings[static_cast<size_t>(index)]);
}


}  // namespace kwo_ogc
