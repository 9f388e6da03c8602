// The map service KWONETOGCWMS: its capabilities document read into layer
// records, the inheritance of layer properties, the GetMap and
// GetFeatureInfo requests, and the methods that hand the records out.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "ogc_internal.h"

namespace kwo_ogc {


// Turns a WMS server's capabilities XML into layer and service records and hands these to the
// caller as structures; it also sends the map and feature requests. A SAX handler writes straight
// into the COgcWms object while the document is parsed, and a later pass copies inheritable
// properties from parent layers to their children. The request methods share that object's request
// text, exception texts and record list, so GetMap sets the records aside while it parses an XML
// answer. GetCapabilities has to run first, because the layer and service getters read only what
// it stored.
void COgcWms::ClearRecords() {
  service_exception.clear();
  exception_report.clear();
  service.reset();
  layers.clear();
  cursor = 0;
}

namespace {

// ---- the capabilities handler

enum Section { S_NONE = 0, S_CAP = 1001, S_REQUEST = 1002, S_SERVICE = 1007, S_LAYER = 1038, S_SER = 13, S_ER = 15 };
// The second level of parser state: which sub-element of a layer or request is open. SUB_LAYER has
// the same number as S_LAYER, but the two are held in different variables (sub_ and section_), so
// they do not clash.
enum Sub {
  SUB_NONE = 0, SUB_GETMAP = 1003, SUB_GETFI = 1005, SUB_LAYER = 1038, SUB_KEYWORDLIST = 1044, SUB_CRS = 1046,
  SUB_SRS = 1048, SUB_GEO = 1050, SUB_LATLON = 1055, SUB_BBOX = 1056, SUB_DIM = 1057, SUB_EXTENT = 1059,
  SUB_ATTR = 1061, SUB_AUTH = 1066, SUB_IDENT = 1067, SUB_META = 1069, SUB_DATA = 1071, SUB_FEATURE = 1073,
  SUB_STYLE = 1075
};
// The third level of state, needed because Format and OnlineResource occur under several parents.
// Inside a Style, for instance, it decides whether a Format belongs to the legend, the style sheet
// or the style URL.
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

// The table keys are lower case and are matched exactly, so the caller must lower the name first.
// Element names that are not in the table give W_OTHER, which no branch of the handler tests for,
// and so they are passed over.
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

// The order is fixed: entry i fills service item 6 + i, and wms_getservicesection reads the items
// by the same positions. A new entry in the middle would shift the items after it.
const int kServiceItems[] = {W_CONTACTPERSON, W_CONTACTORGANIZATION, W_CONTACTPOSITION, W_ADDRESSTYPE, W_ADDRESS, W_CITY, W_STATEORPROVINCE, W_POSTCODE, W_COUNTRY, W_CONTACTVOICETELEPHONE, W_CONTACTFACSIMILETELEPHONE, W_CONTACTELECTRONICMAILADDRESS, W_FEES, W_ACCESSCONSTRAINTS, W_LAYERLIMIT, W_MAXWIDTH, W_MAXHEIGHT};

// A state machine over the SAX events. startElement moves section_, sub_ and inner_ and picks the
// string that the element's text belongs to, characters appends to that string, and endElement
// closes the states again. An instance serves one parse, since depth, version and format lists are
// not reset between documents.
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
    // A copy of the name's text, kept because the pointer used as the key may later point at
    // another name.
    std::u16string raw;
    std::string lower;
    int id;
  };
  std::unordered_map<const XMLCh *, ElementName> names_;
  // The returned reference stays good when other names are added, since an unordered_map does not
  // move its elements on a rehash. Looking up a changed name at the same pointer overwrites the
  // entry, so a caller should not hold the reference beyond its own event.
  const ElementName &element_name(const XMLCh *local) {
    auto it = names_.find(local);
    if (it != names_.end() && it->second.raw == local) return it->second;
    std::string l = lower_name(local);
    int id = wms_element(l);
    return names_[local] = ElementName{local, l, id};
  }
  // The text slot that characters go to (null for none).
  std::string *target_ = nullptr;
  // Zero means that text is ignored. Most other values only label the slot in target_, but 1049
  // sends the text to split_srs, and exception_text is offered the text first with this state.
  int text_state_ = 0;
  int section_ = S_NONE, sub_ = SUB_NONE, inner_ = IN_NONE;
  std::string version_, update_seq_;
  // Points into the record owned by the layers vector. The records are held by unique_ptr, so the
  // pointer survives growth of the vector.
  WmsLayer *layer_ = nullptr;
  // The number of Layer elements now open; a layer's level is this count after its own start, so a
  // top layer has level 1.
  int depth_ = 0;
  // Indexed by level, with slot 0 unused. An entry is overwritten by the next layer on that level,
  // which is how a later child finds its nearest open parent.
  std::vector<int> last_at_level_;  // index of the last layer made at each level
  // Gathered from the request section and copied into each layer as it is made, so a layer gets
  // the formats read before its start tag.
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

// Runs on the root element, before a layer record exists, and keeps the version and update
// sequence that new_layer copies into the records. A missing version, or one such as 1.0.0, is
// reported through Status and then ends the parse through ThrowA.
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

// Links the new layer to its parent by index. Example: the top layer finds depth 0 and gets parent
// -1, level 1, index 0. Its first child finds depth 1 and gets parent 0, level 2, index 1. After
// that child closes, the next one finds depth 1 again and gets parent 0, index 2, and a layer
// nested in it finds depth 2 and gets parent 2.
void WmsCapHandler::new_layer(const Attrs &a) {
  auto l = std::make_unique<WmsLayer>();
  // The parent: the last layer made at the current depth.
  l->parent = depth_ > 0 && static_cast<size_t>(depth_) < last_at_level_.size() ? last_at_level_[static_cast<size_t>(depth_)] : -1;
  // The depth is raised only after the parent lookup, which needs the depth of the enclosing
  // layer.
  l->level = ++depth_;
  l->index = static_cast<int>(wms_->layers.size());
  // Level 1 needs a vector of two entries, hence the + 1; new entries start as -1, meaning that no
  // layer was seen there.
  if (last_at_level_.size() <= static_cast<size_t>(depth_)) last_at_level_.resize(static_cast<size_t>(depth_) + 1, -1);
  last_at_level_[static_cast<size_t>(depth_)] = l->index;
  l->version = version_;
  l->update_seq = update_seq_;
  static const char *const names[] = {"queryable", "cascaded", "opaque", "noSubsets", "fixedWidth", "fixedHeight"};
  // The six attributes go to flags 2 to 7, as flags 0 and 1 hold the scale limits. The presence
  // marks let InheritLayers tell a missing attribute from one that was given.
  for (int i = 0; i < 6; ++i) get_attr(a, names[i], l->flags[static_cast<size_t>(i + 2)], &l->flag_present[static_cast<size_t>(i + 2)]);
  // Each layer owns its copies of the format lists.
  l->map_formats = getmap_formats_;
  l->feature_formats = getfi_formats_;
  // The pointer is taken before the move; the record itself stays where it is when its ownership
  // passes to the vector.
  layer_ = l.get();
  wms_->layers.push_back(std::move(l));
}

// Needs at least one entry in the layer's srs list, which characters checks before the call. For
// "EPSG:4326 EPSG:3857" the first word ends at position 9, the second starts at 10, and the list
// gets "EPSG:4326" in its open entry and "EPSG:3857" as a new one.
void WmsCapHandler::split_srs(const std::string &text) {
  // Words at blanks and commas; the first keeps the text's leading blanks.
  std::vector<std::string> words;
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    if (!first)
      while (i < text.size() && text[i] == ' ') ++i;
    // For the first word the search starts behind the leading blanks; otherwise a text that opens
    // with a blank would yield an empty first word. If the text is all blanks, the search starts
    // at its end and finds nothing.
    size_t j = text.find_first_of(" ,", first ? text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' ') : i);
    if (j == std::string::npos) j = text.size();
    std::string w = text.substr(i, j - i);
    size_t e = w.find_last_not_of("\n\r ,");
    // Trailing line breaks, blanks and commas are cut off, and a word is held to 1023 bytes. A
    // word made of nothing else becomes empty.
    w = e == std::string::npos ? std::string() : w.substr(0, std::min<size_t>(e + 1, 1023));
    words.push_back(w);
    first = false;
    i = j + 1;
  }
  if (words.empty()) return;
  // The first word extends the entry opened by the start tag. A parser may deliver one text in
  // several calls, and this joins a code that was divided between two of them.
  append_text(layer_->srs.back(), words[0]);
  for (size_t k = 1; k < words.size(); ++k)
    if (!words[k].empty()) layer_->srs.push_back(words[k]);
}

// The numbered steps depend on their order: the states are moved first, the layer record is made
// next, and only then are attributes and text slots assigned by state. An element that opens a
// state can therefore be handled in that state during the same call, as a Style is when it adds
// its own record.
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
    // Emptied at each GetMap, so that the list holds the formats of the latest one instead of a
    // mixture.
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
    // Set before the record is made in step 7, so that step 8 already treats the new layer as the
    // current one.
    sub_ = SUB_LAYER;
  }
  // 4. layer sub-elements
  if (in_layer()) {
    struct { int name; int code; } subs[] = {
        {W_CRS, SUB_CRS}, {W_LATLONBOUNDINGBOX, SUB_LATLON}, {W_EX_GEOGRAPHICBOUNDINGBOX, SUB_GEO},
        {W_BOUNDINGBOX, SUB_BBOX}, {W_EXTENT, SUB_EXTENT}, {W_DIMENSION, SUB_DIM}, {W_AUTHORITYURL, SUB_AUTH},
        {W_IDENTIFIER, SUB_IDENT}, {W_DATAURL, SUB_DATA}, {W_FEATURELISTURL, SUB_FEATURE}};
    // The service section has a KeywordList as well, so the name counts only while the section is
    // a layer. Without this test, a service that followed a layer would put its keywords into that
    // layer.
    if (e == W_KEYWORDLIST && section_ == S_LAYER) sub_ = SUB_KEYWORDLIST;
    if (e == W_METADATAURL && section_ == S_LAYER) sub_ = SUB_META;
    for (auto &s : subs)
      if (e == s.name) sub_ = s.code;
    if (e == W_SRS && sub_ != SUB_SRS && sub_ != SUB_BBOX) sub_ = SUB_SRS;
    if (e == W_ATTRIBUTION && sub_ != SUB_ATTR) sub_ = SUB_ATTR;
    if (e == W_STYLE && sub_ != SUB_STYLE) sub_ = SUB_STYLE;
    // inner_ is set here, ahead of the switch, so that the LogoURL or LegendURL element itself is
    // seen in its inner state and its width and height are read.
    if (sub_ == SUB_ATTR && e == W_LOGOURL) inner_ = IN_LOGO;
    if (sub_ == SUB_STYLE && e == W_LEGENDURL) inner_ = IN_LEGEND;
    if (sub_ == SUB_STYLE && e == W_STYLESHEETURL) inner_ = IN_SHEET;
    if (sub_ == SUB_STYLE && e == W_STYLEURL) inner_ = IN_STYLEURL;
  }
  // 5. formats of the request section
  if (e == W_FORMAT && sub_ == SUB_GETMAP) {
    // The slot is taken right after the element is added, because a pointer into this vector is
    // valid only until the next one is added.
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
      // In most of the cases below, the opening element adds a record and its children fill the
      // last one. Where a child could come first, the list is tested for being empty, since back()
      // on an empty vector is undefined.
      case SUB_KEYWORDLIST:
        if (e == W_KEYWORD) {
          l->keywords.emplace_back();
          set_text(1045, &l->keywords.back());
        }
        break;
      case SUB_SRS:
        if (e == W_SRS) {
          l->srs.emplace_back();
          // No slot is given, since one SRS element may hold several codes; state 1049 makes
          // characters call split_srs instead.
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
        // Counted only on the box element itself; InheritLayers tests this mark and not the four
        // texts.
        if (e == W_LATLONBOUNDINGBOX) l->latlon_present++;
        break;
      case SUB_GEO:
        // The order is west, east, south, north, unlike the minx, miny, maxx, maxy of latlon. The
        // tags of s_geo in wms_getlayers follow the same order.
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
          // CRS is stored in field 0 and SRS in field 1. The result structure has SRS first, which
          // bb_order in wms_getlayers makes up for.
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
          // The first three fields come from attributes and the fourth from the element's text; a
          // dimension works in the same way, with seven attributes and its text in field 7.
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
        // Tested before Title and OnlineResource, so that the link of the logo goes to field 3 and
        // does not overwrite the link of the attribution in field 1.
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
          // The authority is an attribute and goes to field 1, while the identifier itself is the
          // element's text and goes to field 0.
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
      // The two lists have the same layout, format in field 0 and link in field 1, so one branch
      // serves both and differs only in the list, the opening element and the state number.
      case SUB_FEATURE: {
        auto &list = sub_ == SUB_DATA ? l->data_urls : l->feature_urls;
        if (e == (sub_ == SUB_DATA ? W_DATAURL : W_FEATURELISTURL)) list.emplace_back();
        else if (!list.empty() && e == W_ONLINERESOURCE) get_attr(a, "href", list.back()[1]);
        else if (!list.empty() && e == W_FORMAT) set_text(sub_ == SUB_DATA ? 1072 : 1074, &list.back()[0]);
        break;
      }
      case SUB_STYLE:
        // Record fields: 0 to 2 are name, title and abstract, 3 to 6 the legend, 7 and 8 the style
        // sheet, 9 and 10 the style URL. The tags of s_style in wms_getlayers rely on this order.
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
    // Exception text does not use a slot: text_state_ is passed along here, and characters offers
    // the text to exception_text, so target_ is cleared.
    exception_element(section_, name, a, text_state_);
    target_ = nullptr;
  }
  // 22. the service section
  if (section_ == S_SERVICE && e != W_SERVICE) {
    // Made at the first element inside Service, so a document without such content leaves the
    // pointer null, and wms_getservicesection then returns 0.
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
      // Example: City is entry 5, so it gets state 1018 and item 11, which is also the position of
      // the CITY tag in the result.
      for (size_t i = 0; i < 17; ++i)
        if (e == kServiceItems[i]) set_text(static_cast<int>(1013 + i), &it[6 + i]);
    }
  }
}

// Text is appended and not assigned, because a SAX parser may split the content of one element
// over several calls.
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
  // Cleared at every end tag, so that the line breaks and indentation between elements are not
  // appended to the string that was just finished.
  text_state_ = 0;
  target_ = nullptr;
  if ((section_ == S_CAP && (e == W_WMS_CAPABILITIES || e == W_WMT_MS_CAPABILITIES)) || e == W_GETMAP ||
      e == W_GETFEATUREINFO || (section_ == S_SER && e == W_SERVICEEXCEPTIONREPORT) ||
      (section_ == S_ER && e == W_EXCEPTIONREPORT) || (section_ == S_SERVICE && e == W_SERVICE)) {
    section_ = S_NONE;
    sub_ = SUB_NONE;
    inner_ = IN_NONE;
  }
  // Brings the depth back to that of the enclosing layer, so the next Layer becomes a sibling of
  // the one that closed. The test keeps the count from going below zero.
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
  // Only the inner state ends here. The Style or Attribution is still open, and its later children
  // go to the outer fields again.
  if ((sub_ == SUB_ATTR && e == W_LOGOURL) ||
      (sub_ == SUB_STYLE && (e == W_LEGENDURL || e == W_STYLESHEETURL || e == W_STYLEURL)))
    inner_ = IN_NONE;
}

}  // namespace

// ---- inheritance

void COgcWms::InheritLayers() {
  // Besides saving work, this guarantees that layers[0] exists when its version is read below.
  if (layers.size() < 2) return;
  // Visits the layers by rising index. A parent is made before its children and so has a lower
  // index, which means that one pass can carry a value down several levels: a CRS of layer 0
  // reaches layer 1, and then a child of layer 1.
  auto pass = [this](auto &&take) {
    for (size_t i = 1; i < layers.size(); ++i) {
      WmsLayer &c = *layers[i];
      if (c.parent < 0) continue;
      // Guards the vector access that follows; an index beyond the list ends the work with an
      // error.
      if (static_cast<size_t>(c.parent) >= layers.size()) ThrowA("Error: Invalid index in OgcWcsGetLayer call");
      take(c, *layers[static_cast<size_t>(c.parent)]);
    }
  };
  // Keeps the child's own codes in front and compares without regard to case. A child with
  // EPSG:4326 under a parent with epsg:4326 and EPSG:3857 ends up with EPSG:4326 and EPSG:3857.
  auto add_missing = [](std::vector<std::string> &mine, const std::vector<std::string> &theirs) {
    for (const std::string &t : theirs) {
      bool has = false;
      for (const std::string &m : mine)
        if (EqualNoCase(m, t)) has = true;
      if (!has) mine.push_back(t);
    }
  };
  // One version stands for all layers, since each record received the version of the same root
  // element.
  const std::string &v = layers[0]->version;
  pass([](WmsLayer &c, WmsLayer &p) { c.styles.insert(c.styles.end(), p.styles.begin(), p.styles.end()); });
  pass([&](WmsLayer &c, WmsLayer &p) { add_missing(c.crs, p.crs); });
  pass([&](WmsLayer &c, WmsLayer &p) { add_missing(c.srs, p.srs); });
  pass([](WmsLayer &c, WmsLayer &p) {
    if (!c.geo_present && p.geo_present) {
      c.geo = p.geo;
      // The mark is set along with the box, so that the child's own children can take the box from
      // it in the same pass.
      c.geo_present = 1;
    }
  });
  pass([](WmsLayer &c, WmsLayer &p) {
    if (!c.latlon_present && p.latlon_present) {
      c.latlon = p.latlon;
      c.latlon_present = 1;
    }
  });
  // Dimensions and extents depend on the version. For 1.1.0 neither this block nor the next one
  // runs, and a layer keeps just what its own elements gave.
  if (EqualNoCase(v, "1.3.0"))
    pass([](WmsLayer &c, WmsLayer &p) {
      if (c.dimensions.empty() && !p.dimensions.empty()) c.dimensions.push_back(p.dimensions[0]);
    });
  if (EqualNoCase(v, "1.1.1")) {
    pass([](WmsLayer &c, WmsLayer &p) {
      for (const auto &d : p.dimensions) {
        // Only name, units and unit symbol are taken over; the other five fields stay empty. In
        // WMS 1.1.1 the values of a dimension are given by Extent, which the next pass deals with.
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

// The old records are dropped before anything is read, so a failed call does not leave the layers
// of an earlier server behind. If capabilities returns false, inheritance and the closing messages
// are skipped.
void COgcWms::GetCapabilities(const char *path, const char *url, int schema, int validation, bool no_inherit) {
  ClearRecords();
  request.clear();
  response_path.clear();
  WmsCapHandler handler(this);
  if (!capabilities(*this, handler, "WMS", path, url, schema, validation)) return;
  cursor = 0;
  // Has to wait until the whole document is parsed, because a child takes over the complete lists
  // of its parent.
  if (!no_inherit) InheritLayers();
  Status("Number of layers found: " + std::to_string(layers.size()) + ".");
  Status("Get Capabilites request completed.");
}

// Whether a GetMap request asks for a map format that is itself XML.
namespace {

bool xml_map_format(const std::string &params) {
  size_t i = FindNoCase("&" + params, "&FORMAT=");
  if (i == std::string::npos) return false;
  std::string f = lower(("&" + params).substr(i, ("&" + params).find('&', i) - i));
  for (const char *x : {"xml", "kml", "svg", "gml"})
    if (f.find(x) != std::string::npos) return true;
  return false;
}

}  // namespace

// The caller supplies the parameters after the fixed part, already joined by &; they are put into
// the query here without a change. The layer records are not consulted, so a request does not
// depend on them.
std::string COgcWms::GetMap(const std::string &params) {
  service_exception.clear();
  exception_report.clear();
  response_path.clear();
  request = "Version=" + version + "&Service=WMS&Request=GetMap&" + params;
  CurlSetQuery(request);
  std::string file = Fetch(file2, "Error: failed to get a Map", "Error: Get Map request failed to retrieve a data file.",
                           "Map file written to: ");
  if (FindNoCase(file_extension(), "xml") != std::string::npos) {
    // The answer is read for its exception texts only: the layers and the
    // service section of the capabilities stay as they were.
    struct Keep {
      COgcWms *o;
      std::vector<std::unique_ptr<WmsLayer>> layers;
      std::unique_ptr<WmsService> service;
      size_t cursor;
      // The members are set up in their declared order, which moves the records out of the object.
      // The clear that follows makes the list certainly empty, as a moved-from vector is only
      // promised to be in a valid state.
      explicit Keep(COgcWms *w) : o(w), layers(std::move(w->layers)), service(std::move(w->service)), cursor(w->cursor) {
        w->layers.clear();
      }
      ~Keep() {
        o->layers = std::move(layers);
        o->service = std::move(service);
        o->cursor = cursor;
      }
    } keep(this);
    // Declared after keep and so destroyed before it: the handler is gone by the time the old
    // records return.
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

// Works like GetMap but writes to file3 and does not look into the answer, so an XML or HTML
// answer is returned as a file path like any other.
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

// ---- methods

KWO_VARIABLE *wms_getcapabilities(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, wms_cap_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWms>(argv[0], kWms);
  // The has_path and has_url marks allow a missing argument to be passed on as a null pointer and
  // not as an empty string.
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

namespace {

// The shared body of the two request functions. An empty parameter text fails here, before a
// request is sent, with the message of the calling function.
KWO_VARIABLE *wms_request(KWO_VARIABLE *argv[], const char *empty_error, bool map) {
  auto *o = native<COgcWms>(argv[0], kWms);
  std::string params = string_arg(argv[1]);
  if (params.empty()) fail(empty_error);
  std::string file = guarded([&] { return map ? o->GetMap(params) : o->GetFeatureInfo(params); });
  return KWO_StrToSTRING(file.c_str());
}

}  // namespace

KWO_VARIABLE *wms_getmap(int, KWO_VARIABLE *argv[], char *) {
  return wms_request(argv, "Error: Passed in Map argument is empty.", true);
}
KWO_VARIABLE *wms_getfeatureinfo(int, KWO_VARIABLE *argv[], char *) {
  return wms_request(argv, "Error: Passed in Feature argument is empty.", false);
}

namespace {

// Writes one nested structure per record, each sub->length bytes after the one before. The caller
// must have sized the tag for at least records.size() elements. With an order table, tag k
// receives field order[k]; without one, tags and fields run in parallel.
template <size_t N>
void put_records(KWO_STRUCTDEF *sub, char *dst, const std::vector<std::array<std::string, N>> &records,
                 const int *order = nullptr) {
  for (size_t r = 0; r < records.size(); ++r) {
    Filler f(sub, dst + static_cast<size_t>(sub->length) * r);
    for (size_t k = 0; k < N; ++k) store(f.tag(static_cast<int>(k)), records[r][order ? static_cast<size_t>(order[k]) : k]);
  }
}


}  // namespace

KWO_VARIABLE *wms_getlayers(int argc, KWO_VARIABLE *argv[], char *argk) {
  LayersKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, layers_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  auto *o = native<COgcWms>(argv[0], kWms);
  int index = 0;
  // Yields how many layers to return and sets index to the first of them. With index 2 and n 3,
  // layers 2, 3 and 4 are returned and the cursor is set to 5.
  const int n = chosen_records(kw, static_cast<int>(o->layers.size()), "Error: Invalid Index keyword value. It is too large.",
                               index);
  // With nothing to return, the result is the integer 0 and not an array, so a caller can test for
  // it.
  if (n == 0) return KWO_GettmpInt(0);
  std::vector<WmsLayer *> chosen;
  for (int i = 0; i < n; ++i) chosen.push_back(o->layers[static_cast<size_t>(index + i)].get());
  o->cursor = static_cast<size_t>(index + n);
  // All elements of the result share one structure definition, so each list tag must be as long as
  // the longest list among the chosen layers. With 2 and 5 keywords, KEYWORD has 5 elements in
  // both, and NUM_KEYWORD tells how many of them are filled.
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
  // The order here is a contract with the fill loop below, which counts the tags with t. A tag
  // added, removed or moved in one place needs the same change in the other, or the later values
  // land under wrong names.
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
  // Tag 0 takes field 1 and tag 1 takes field 0, because the handler stores CRS before SRS.
  static const int bb_order[] = {1, 0, 2, 3, 4, 5, 6, 7};  // SRS text first, then CRS
  for (int e = 0; e < n; ++e) {
    const WmsLayer &l = *chosen[static_cast<size_t>(e)];
    Filler f(def, data + static_cast<size_t>(def->length) * static_cast<size_t>(e));
    int t = 0;
    // Numbers are stored as text, like the other values; a layer without a parent shows -1.
    store(f.tag(t++), std::to_string(l.index));
    store(f.tag(t++), std::to_string(l.parent));
    store(f.tag(t++), std::to_string(l.level));
    for (const std::string *s : {&l.version, &l.update_seq, &l.name, &l.title, &l.abstract}) store(f.tag(t++), *s);
    // Writes a count tag and the list tag behind it, and so moves t on by two.
    auto list = [&](const std::vector<std::string> &v) {
      store(f.tag(t++), num(v.size()));
      put_list(f.tag(t++), v);
    };
    list(l.map_formats);
    list(l.feature_formats);
    list(l.keywords);
    list(l.srs);
    list(l.crs);
    // A single box is wrapped into a list of one record. The size must be spelled out, since it
    // cannot be deduced from a braced list.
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
    // The last eight tags, MIN_SCALE to FIXED_HEIGHT, follow the order of the flags: 0 and 1 for
    // the scale limits, then the six layer attributes.
    for (size_t k = 0; k < 8; ++k) store(f.tag(t++), l.flags[k]);
  }
  return result;
}

KWO_VARIABLE *wms_getservicesection(int, KWO_VARIABLE *argv[], char *) {
  auto *o = native<COgcWms>(argv[0], kWms);
  // Null when no service content was read, for instance before the first GetCapabilities; the
  // result is then the integer 0 instead of a structure.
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
  // From 5 on, the tag number equals the item number. Positions 3 and 4 are left out, because
  // those tags hold the keyword count and the keyword list.
  for (int i = 5; i < 23; ++i) store(f.tag(i), s.items[static_cast<size_t>(i)]);
  return result;
}

}  // namespace kwo_ogc
