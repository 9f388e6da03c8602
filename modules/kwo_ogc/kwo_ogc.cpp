// The OGC web-service client module: the map-service class KWONETOGCWMS and
// the coverage-service class KWONETOGCWCS. Each object's native object (a
// CCurl transfer with the service's records) is owned by the language object
// through a LONG64 tag (COGCWMSPTR, COGCWCSPTR). Answers are kept as files in
// the per-user store; capabilities and describe-coverage documents are read
// with a Xerces-C SAX2 reader into records handed out as structures.
//
// The module's files: ogc_curl.cpp (transfers), ogc_service.cpp (what both
// services' native objects share: text helpers, the status callback, the XML
// parse driver), ogc_wms.cpp and ogc_wcs.cpp (each service's documents,
// requests and record methods), and this file (the binding of the language
// objects, properties, the methods both classes share, the result
// structures' helpers and the tables); ogc_internal.h is what they share.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ogc_internal.h"

namespace kwo_ogc {

namespace {

// Language-level calls enter through the function and procedure tables, where thin wrappers add
// their class's ServiceClass record and pass on to a shared service_ routine. That routine uses
// the object's LONG64 slot: INIT stores the native object's address there, and CLEANUP, a session
// reset or a failed INIT frees the object and zeroes the slot through free_native. Property
// keywords land in one PropKw array indexed by Prop, so both classes share the same setters and
// getters. The helpers outside the unnamed namespaces turn language values into C++ ones and back,
// check document keywords, build structure definitions and pick record ranges.
KWO_MSG_DEF messages[] = {
    {"KWO_M_OGC_ERRS1", "%N %s"},
    {"KWO_M_OGC_ERRS2", "%N %s %s"},
    {"KWO_M_OGC_ERRS3", "%N %s %s, %s"},
    {"KWO_M_OGC_ERRS4", "%N %s %s, %s, %s"},
    {"KWO_M_OGC_ERRS5", "%N %s %s, %s, %s, %s"},
    {"KWO_M_OGC_ERRS6", "%N %s %s, %s, %s, %s, %s"},
};
}  // namespace


// Handed by address to the loader through spec. fail, fail2 and info issue their messages through
// it, so it has to be set before a method runs.
KWO_MSG_BLOCK *g_block = nullptr;
// ServiceClass holds the address of this pointer, not its value, because the definition is not
// known yet when kWms and kWcs are initialized; bind reads it at call time.
KWO_STRUCTDEF *g_wms_def = nullptr;
KWO_STRUCTDEF *g_wcs_def = nullptr;

[[noreturn]] void fail(const std::string &text) {
  // The text travels as the %s argument and never as the format, so percent signs in a URL or a
  // file name print as they are.
  KWO_MessageFromBlock(g_block, 0, MSG_LONGJMP, text.c_str());
  // MSG_LONGJMP does not come back; the terminate keeps the [[noreturn]] promise on the path the
  // compiler still sees.
  std::terminate();
}
[[noreturn]] void fail2(const std::string &text, const std::string &value) {
  // Message codes are negated positions in the messages table: -1 picks KWO_M_OGC_ERRS2, whose two
  // %s take text and value.
  KWO_MessageFromBlock(g_block, -1, MSG_LONGJMP, text.c_str(), value.c_str());
  std::terminate();
}
// Issues the same message as fail, but with MSG_INFO, so the caller goes on afterwards.
void info(const std::string &text) { KWO_MessageFromBlock(g_block, 0, MSG_INFO, text.c_str()); }


// Holds what differs between the classes in the shared routines. The initializers are positional,
// and the file2 and file3 entries (keyword, error text, default file name) stand for the map and
// the feature info here.
const ServiceClass kWms{"KWONETOGCWMS", "COGCWMSPTR", "Unable to acquire OGC WMS object", &g_wms_def,
                        "ogc_user_files_wms", "WMS_VERSION", "MAP_FILENAME", "FEATURE_INFO_FILENAME",
                        "Error: Map Filename can not be null.", "Error: Feature Info Filename can not be null.",
                        "map", "feature", "KWO OGC WMS files"};
// Here file2 is the describe-coverage document and file3 the coverage. prop_table recognizes this
// class by the record's address, so pass the record by reference and never a copy.
const ServiceClass kWcs{"KWONETOGCWCS", "COGCWCSPTR", "Unable to acquire OGC WCS object", &g_wcs_def,
                        "ogc_user_files_wcs", "WCS_VERSION", "DESCRIBE_COVERAGE_FILENAME", "COVERAGE_FILENAME",
                        "Error: Describe Coverage Filename can not be null.", "Error: Coverage Filename can not be null.",
                        "descov", "cov", "ogc file store"};

// The slot of the object's native address; errors long-jump.
KWO_LONG64 *bind(KWO_VARIABLE *self, const ServiceClass &c) {
  // The type is checked before the value is used as an object reference; an array of references is
  // refused as well.
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR)) KWO_MessageVE_REQOBJREF(self, MSG_LONGJMP);
  UCHAR *top = KWO_ObjGetInstanceData(self, 0, c.name, 0);
  if (!top) fail(c.unable);
  // The result points into the object's own data, so a write through it changes the object. The
  // slot may hold 0, which callers have to handle.
  return kwo_module::ClassPart(*c.def, c.name, top).field<KWO_LONG64>(c.tag);
}

// Accepts a scalar of another type by converting it to STRING; arrays are refused. Unlike
// var_texts, it keeps any leading blanks the conversion produces.
std::string var_text(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  KWO_VARIABLE *s = v->type == TYP_STRING ? v : KWO_VarTypeConvert(v, TYP_STRING);
  // The characters are copied out before the temporary is deleted. A length of 0 gives "" without
  // touching the character pointer.
  std::string r = s->value.str.slen > 0 ? std::string(s->value.str.s, static_cast<size_t>(s->value.str.slen)) : "";
  // The conversion may hand back v itself, and the caller's variable must not be deleted.
  if (s != v) KWO_Deltmp(s);
  return r;
}

// Goes through the 16-bit TYP_INT, so results lie between -32768 and 32767. The numeric properties
// as well as INDEX and NUMBER are read this way; doc_args uses var_long instead.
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

// Stricter than var_text about the type, since nothing is converted, but looser about the shape:
// an array is accepted and its first element is taken.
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
  // A scalar is treated as a list of one, so the result has one entry per element and HEADERS can
  // be given either way.
  KWO_VARIABLE *s = v->type == TYP_STRING ? v : KWO_VarTypeConvert(v, TYP_STRING);
  KWO_MEMINT n = (s->flags & VAR_ARRAY) ? s->value.arr->n_elts : 1;
  const KWO_STRING *p = (s->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(s->value.arr->data) : &s->value.str;
  std::vector<std::string> r;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    std::string t = p[i].slen > 0 ? std::string(p[i].s, static_cast<size_t>(p[i].slen)) : "";
    // Only converted elements lose their leading blanks, as number formatting may pad them;
    // strings the caller passed are kept exactly.
    if (v->type != TYP_STRING) t = t.substr(static_cast<size_t>(CCurl::CurlSkipBlanks(t)));
    r.push_back(t);
  }
  // Has to follow the loop, because p points into s.
  if (s != v) KWO_Deltmp(s);
  return r;
}

// The text is passed as a C string, so it ends at its first NUL character.
void put_text(KWO_VARIABLE *dst, const std::string &t) { KWO_VarCopy(KWO_StrToSTRING(t.c_str()), dst); }
void put_long(KWO_VARIABLE *dst, KWO_LONG v) { KWO_VarCopy(KWO_GettmpLong(v), dst); }

// With scalar_when_empty, an empty list becomes a scalar empty string before an array of zero
// elements would be requested.
KWO_VARIABLE *string_vector(const std::vector<std::string> &t, bool scalar_when_empty) {
  if (t.empty() && scalar_when_empty) return KWO_StrToSTRING("");
  KWO_VARIABLE *r;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(t.size());
  // The zero fill gives store empty string descriptors to work on instead of leftover memory.
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, &n, KWO_ARR_INI_ZERO, &r));
  for (size_t i = 0; i < t.size(); ++i) store(&s[i], t[i]);
  return r;
}

namespace {

// ---- properties

struct PropKw {
  int kw_free;
  // Indexed by Prop; a null entry means the keyword was not given. Prop has 31 properties for
  // these 32 slots, so adding more than one needs a larger array.
  KWO_VARIABLE *v[32];
};
// The order must match the names array in prop_name, and the values index PropKw::v. The order in
// which properties are applied is set separately in process_properties.
enum Prop {
  P_AUTHENTICATION, P_CALLBACK_DATA, P_CALLBACK_FUNCTION, P_CAPABILITIES_FILENAME, P_CONNECT_TIMEOUT,
  P_CONTENT_TYPE, P_ENCODE, P_FILE2, P_FILE3, P_HEADERS, P_LAST_FILE, P_PASSWORD, P_PROXY_AUTHENTICATION,
  P_PROXY_HOSTNAME, P_PROXY_PASSWORD, P_PROXY_PORT, P_PROXY_USERNAME, P_RESPONSE_HEADER, P_SSL_CERTIFICATE_FILE,
  P_SSL_VERIFY_HOST, P_SSL_VERIFY_PEER, P_TIMEOUT, P_URL_HOSTNAME, P_URL_PATH, P_URL_PORT, P_URL_QUERY_PREFIX,
  P_URL_QUERY_SUFFIX, P_URL_SCHEME, P_USERNAME, P_VERBOSE, P_VERSION, P_COUNT
};

// The null entries in names are the three properties whose keyword depends on the class: P_FILE2,
// P_FILE3 and P_VERSION. They are answered from the ServiceClass record before the array is used.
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
    // Passwords can be set but are left out of the output table, so GETPROPERTY does not accept
    // them as keywords.
    bool in_only = i == P_PASSWORD || i == P_PROXY_PASSWORD;
    bool out_only = i == P_CONTENT_TYPE || i == P_LAST_FILE || i == P_RESPONSE_HEADER;
    // From the 31 properties the input table drops three, leaving 28, and the output table drops
    // two, leaving 29.
    if ((out && in_only) || (!out && out_only)) continue;
    KWO_KWDEF d{};
    d.keyword = prop_name(i, c);
    d.type = TYP_UNDEFINED;
    d.mask = 1;
    d.flags = out ? (KWO_KWF_OUTPUT | KWO_KWF_ZERO) : KWO_KWF_INPUT_VAR;
    // Holds an offset into PropKw, not an address; KWO_KWProcessByOffset gets the structure itself
    // at each call. With 8-byte pointers v starts at 8, so P_ENCODE (6) gives 8 + 6 * 8 = 56.
    d.value = reinterpret_cast<char *>(offsetof(PropKw, v) + sizeof(KWO_VARIABLE *) * static_cast<size_t>(i));
    t.push_back(d);
  }
  // Prop's order is not alphabetical once the class's own names are filled in: P_FILE2 becomes
  // MAP_FILENAME for one class and DESCRIBE_COVERAGE_FILENAME for the other.
  std::sort(t.begin(), t.end(), [](const KWO_KWDEF &x, const KWO_KWDEF &y) { return std::strcmp(x.keyword, y.keyword) < 0; });
  // The terminator is added after the sort because its null keyword must not reach strcmp.
  t.push_back(KWO_KWDEF{});
  return t;
}
KWO_KWDEF *prop_table(const ServiceClass &c, bool out) {
  // Built on the first call and not changed afterwards, so the pointers handed out stay valid. The
  // order has to fit the index below: kWcs with out set gives 2 + 1 = 3, the last table.
  static std::vector<KWO_KWDEF> tables[4] = {make_table(kWms, false), make_table(kWms, true), make_table(kWcs, false),
                                             make_table(kWcs, true)};
  return tables[(&c == &kWcs ? 2 : 0) + (out ? 1 : 0)].data();
}

// The native object keeps only the id of a heap variable that holds the value. It owns that
// variable: replacing the data deletes the old one here, and free_native deletes the last one.
void set_callback_data(COgcBase *o, KWO_VARIABLE *v) {
  if (o->callback_data()) {
    // The lookup comes first because the heap variable may already have been destroyed elsewhere
    // while its id is still stored.
    if (KWO_HeapVarHashFind(o->callback_data())) KWO_HeapVarDelete(o->callback_data(), nullptr, 0);
    o->CurlSetCallbackData(0);
  }
  // An undefined variable therefore clears the callback data. The id was set to 0 above, so it no
  // longer names the deleted variable.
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
    // An empty first element clears the headers, and the other elements are then ignored.
    // Otherwise the lines are added without a clear, so a caller who wants to replace the list
    // must clear it first.
    if (lines.empty() || lines[0].empty()) o->CurlClearHeaders();
    else
      for (const std::string &l : lines) o->CurlAddHeader(l);
  }
  // Ports are kept as text but may be given as numbers, whose conversion can leave leading blanks;
  // these must not end up in the port.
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
  // An empty name is refused before the slot is written, so the earlier file name survives the
  // error. fail does not return, so no later property is applied.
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

void report_properties(COgcBase *o, const PropKw &kw) {
  for (int p = 0; p < P_COUNT; ++p) {
    KWO_VARIABLE *d = kw.v[p];
    // Null means the caller did not ask for this property, or that the output table has no such
    // keyword, as with the passwords.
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
      // CONTENT_TYPE reports the transfer's file extension, not a stored header line.
      case P_CONTENT_TYPE: put_text(d, o->file_extension()); break;
      case P_ENCODE: put_long(d, o->encode()); break;
      case P_FILE2: put_text(d, o->file2); break;
      case P_FILE3: put_text(d, o->file3); break;
      case P_HEADERS: KWO_VarCopy(string_vector(o->headers()), d); break;
      case P_LAST_FILE: put_text(d, o->CurlGetResponseFile()); break;
      case P_PROXY_AUTHENTICATION: put_long(d, o->proxy_authentication()); break;
      case P_PROXY_HOSTNAME: put_text(d, o->proxy_host()); break;
      // Reported as text, the way it is stored, unlike the numeric properties around it.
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
  // Failure long-jumps, so a returned path names a directory that was found or created.
  KWO_AppUserDirEnsure(0, 0, path, "kwo", nullptr, nullptr, 0, c.store, nullptr, c.store_purpose, readme, 1,
                       MSG_LONGJMP, nullptr);
  return path;
}

// ---- methods shared by both classes

void free_native(KWO_LONG64 *slot) {
  // The address is read back as a COgcBase whichever class stored it, and the delete below goes
  // through that type, so COgcBase needs a virtual destructor.
  auto *o = reinterpret_cast<COgcBase *>(static_cast<uintptr_t>(*slot));
  // A zero slot is no error: CLEANUP may run on an object whose native object is already gone.
  if (!o) return;
  // The callback data goes with its owner. It has to be deleted before o, which holds its id.
  if (o->callback_data() && KWO_HeapVarHashFind(o->callback_data())) KWO_HeapVarDelete(o->callback_data(), nullptr, 0);
  delete o;
  *slot = 0;
}

// T is the native class that goes with c. Answers 1 when the native object exists and all given
// properties were applied, else the 0 that guarded returned.
template <typename T>
KWO_VARIABLE *service_init(int argc, KWO_VARIABLE *argv[], char *argk, const ServiceClass &c) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_table(c, false), nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // The slot holds an address that means nothing in another process, so the object is flagged to
  // stay out of save files.
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(argv[0]->value.hvid)) hv->flags |= KWO_HV_NOSAVE;
  KWO_LONG64 *slot = bind(argv[0], c);
  // INIT may be called again on a live object; without this the earlier native object would be
  // lost when the slot is overwritten.
  if (*slot) free_native(slot);
  // Called before anything is allocated, since a failure here leaves by long-jump.
  std::string dir = store_dir(c);
  // The core destroys an object whose INIT failed (answered 0 or long-jumped)
  // without calling CLEANUP: its native object goes with it.
  struct Release {
    KWO_LONG64 *slot;
    // Starts false, so each way out before the assignment at the end frees the native object.
    bool keep = false;
    ~Release() {
      if (keep) return;
      // An exception leaving a destructor during unwinding would end the process, so it stops
      // here.
      try {
        free_native(slot);
      } catch (...) {
      }
    }
  } release{slot};
  int ok = guarded(
      [&]() -> int {
        // The address goes into the slot before any property is applied, so release can find the
        // object if a setter fails. COgcBase must sit at the start of T, because free_native reads
        // the same address as a COgcBase.
        auto *o = new T;
        *slot = static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(o));
        // These defaults come before process_properties so that the file name keywords override
        // them. The map service gets cap, map and feature in its store directory, the coverage
        // service cap, descov and cov.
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
  // Works on the slot rather than through native, so an object without a native object can still
  // be cleaned up.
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
  // The URL must already be a string; unlike the property setters, this does not convert other
  // types.
  std::string url = string_arg(argv[1]);
  guarded([&] { o->SplitQuery(url); });
}
}  // namespace

// Keywords that are absent leave the DocArgs defaults in place. FROM_FILE and FROM_URL are checked
// independently and may both be set in the result, so the choice between them is the caller's.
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
    // The unsigned cast lets one comparison reject both ends: 0, 1 and 2 pass, while -1 becomes
    // 4294967295 and fails.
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
// The three tables fill the same DocKw, which lets doc_args serve them all. A keyword missing from
// a table leaves its field untouched, so callers must start from a zeroed DocKw.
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
// Has no FROM_URL entry, so a call using this table cannot set has_url through doc_args. COUNT is
// an output and is zeroed when absent.
KWO_KWDEF wcs_des_kw[] = {DOC_KW("COUNT", count, KWO_KWF_OUTPUT | KWO_KWF_ZERO),
                          DOC_KW("FROM_FILE", from_file, KWO_KWF_INPUT_VAR),
                          DOC_KW("NAMES", names, KWO_KWF_INPUT_VAR),
                          DOC_KW("SCHEMA_CHECKING", schema, KWO_KWF_INPUT_VAR),
                          DOC_KW("VALIDATION_MODE", validation, KWO_KWF_INPUT_VAR),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef DOC_KW

// ---- methods of the classes that only tell which class

namespace {

// The template argument and the record must name the same service; the compiler does not check
// that they match.
KWO_VARIABLE *wms_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return service_init<COgcWms>(argc, argv, argk, kWms);
}
void wms_cleanup(int, KWO_VARIABLE *argv[], char *) { service_cleanup(argv, kWms); }
void wms_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_setproperty(argc, argv, argk, kWms); }
void wms_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_getproperty(argc, argv, argk, kWms); }
void wms_parseurl(int, KWO_VARIABLE *argv[], char *) { service_parseurl(argv, kWms); }

KWO_VARIABLE *wcs_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return service_init<COgcWcs>(argc, argv, argk, kWcs);
}
void wcs_cleanup(int, KWO_VARIABLE *argv[], char *) { service_cleanup(argv, kWcs); }
void wcs_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_setproperty(argc, argv, argk, kWcs); }
void wcs_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { service_getproperty(argc, argv, argk, kWcs); }
void wcs_parseurl(int, KWO_VARIABLE *argv[], char *) { service_parseurl(argv, kWcs); }

}  // namespace

// ---- structures of the records

KWO_STRUCTDEF *make_struct(const std::vector<TagSpec> &tags) {
  // Sized up front and never grown, because the tag definitions keep pointers into it until
  // KWO_MakeStruct has run.
  std::vector<std::array<KWO_MEMINT, 2>> dims(tags.size());
  std::vector<KWO_TAGDEF> defs;
  for (size_t i = 0; i < tags.size(); ++i) {
    KWO_TAGDEF d{};
    d.name = const_cast<char *>(tags[i].name);
    if (tags[i].n > 0) {
      // The first number is the count of dimensions, the second the length: n = 5 gives {1, 5}, a
      // vector of five. With n = 0 dims stays null and the tag is a scalar.
      dims[i] = {1, tags[i].n};
      d.dims = dims[i].data();
    }
    // The type field serves two uses: a pointer to a nested structure definition, or a small type
    // code cast to a pointer.
    d.type = tags[i].sub ? static_cast<void *>(tags[i].sub) : reinterpret_cast<void *>(static_cast<intptr_t>(TYP_STRING));
    defs.push_back(d);
  }
  defs.push_back(KWO_TAGDEF{});
  return KWO_MakeStruct(nullptr, defs.data());
}

KWO_STRUCTDEF *text_struct(std::initializer_list<const char *> names) {
  std::vector<TagSpec> t;
  // A length of 0 makes each tag a scalar string.
  for (const char *n : names) t.push_back({n, 0});
  return make_struct(t);
}
// dst must have room for list.size() strings, as nothing here checks it; elements beyond the list
// are left as they are.
void put_list(KWO_STRING *dst, const std::vector<std::string> &list) {
  for (size_t i = 0; i < list.size(); ++i) store(&dst[i], list[i]);
}

KWO_KWDEF layers_kw[] = {
    {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(LayersKw, count)},
    {"INDEX", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(LayersKw, index)},
    {"NUMBER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_KW_OFFSETOF2(LayersKw, number)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The records that INDEX and NUMBER choose among total: answers their
// number (0: nothing to return) and sets index; COUNT receives the number.
int chosen_records(const LayersKw &kw, int total, const char *too_large, int &index) {
  // Set first, so that COUNT reads 0 after each early return and after an error.
  if (kw.count) put_long(kw.count, 0);
  // Returns before INDEX and NUMBER are checked and leaves index unset, so callers must not use
  // index when the answer is 0.
  if (total == 0) return 0;
  int number = total;
  if (kw.number) {
    number = var_int(kw.number);
    if (number < 0) fail("Error: Invalid Number keyword value. It is less than zero.");
    // A NUMBER of 0 is a valid request for nothing; INDEX is then not looked at, even when it is
    // out of range.
    if (number == 0) return 0;
  }
  index = 0;
  if (kw.index) {
    index = var_int(kw.index);
    if (index < 0) fail("Error: Invalid Index keyword value. It is less than zero.");
    if (index >= total) fail(too_large);
  }
  // Asking for too many is cut short, not refused: with total 10, INDEX 7 and NUMBER 5 this gives
  // min(5, 3) = 3. Without NUMBER the range runs to the end.
  const int n = std::min(number, total - index);
  if (kw.count) put_long(kw.count, n);
  return n;
}

namespace {

// An object freed by a session reset releases its native object.
void session_reset_of(KWO_HEAPVAR *hv, const ServiceClass &c) {
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, c.name, 0);
  if (!top) return;
  // Finds the slot without bind, whose errors would long-jump out of the reset.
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
// The middle tag must carry the name in kWms.tag, since bind looks the slot up by it.
KWO_TAGDEF wms_tags[] = {{const_cast<char *>("KWONETOGCWMS_TOP"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("COGCWMSPTR"), nullptr, (void *)TYP_LONG64, 0},
                         {const_cast<char *>("KWONETOGCWMS_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                         {nullptr, nullptr, nullptr, 0}};

// The cast hides the real signature from the compiler, so each method's parameters and its table
// entry have to be kept in step by hand.
#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
#define KW KWO_SYSFUN_DEF_F_KEYWORDS
// Entries are in name order. The two numbers are the least and most positional arguments and
// include the object itself, so 2, 2 means one argument besides self.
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

// Handed to the loader through spec; turns the answer of CurlGlobalStart into 1 or 0.
int start() { return CCurl::CurlGlobalStart() ? 1 : 0; }

// Each entry passes the same definition pointer that the class's ServiceClass record refers to,
// which is how bind comes to see the loaded definition.
kwo_module::Structure structures[] = {{"KWONETOGCWCS", wcs_tags, true, wcs_session_reset, &g_wcs_def},
                                      {"KWONETOGCWMS", wms_tags, true, wms_session_reset, &g_wms_def}};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr,   "KWO_MBLK_OGC",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block,  start,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace


}  // namespace kwo_ogc

using kwo_ogc::spec;

// Stands at global scope, which is why the using-declaration above brings spec out of its
// namespace.
KWO_MODULE_ENTRY(spec)
