// The SAX parser class KWOFFXMLSAX: one native SAX2 reader per object; every
// event of a parse calls the object's method of the same name.
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "xml_module.h"

namespace kwo_xml {

namespace {

// Runs SAX2 parses for KWOFFXMLSAX objects and turns the reader's callbacks into method calls on
// the object. INIT builds a SaxState around a new reader and files it in g_sax under the object's
// id; PARSEFILE finds it there, or makes one, and lends the reader an event handler and a resolver
// for the length of one parse. A called method may raise an error, ask for a halt or destroy the
// object while the reader is still on the stack. Errors therefore wait in Pending until the reader
// has returned, and a busy state is deleted only after its parse.
const char *const kSax = "KWOFFXMLSAX";

// The native state of one SAX object. The object's pointer tags mirror it;
// only this record, which the module made, is trusted (an object restored
// from a save file carries stale numbers).
struct SaxState {
  // Owned here as a raw pointer and deleted by the destructor. The security manager below is only
  // lent to the reader, so the two must live and die together.
  xc::SAX2XMLReaderImpl *reader = nullptr;
  std::unique_ptr<xc::SecurityManager> security;
  // Belongs to the reader. PARSEFILE sets it to null on both sides of a parse, so a non-null value
  // is one the current parse delivered.
  const xc::Locator *locator = nullptr;  // while a parse runs
  // Set while PARSEFILE is inside the reader. INIT and a nested PARSEFILE refuse to run then,
  // SETPROPERTY does nothing, and CLEANUP and the session reset put off the deletion.
  bool busy = false;
  bool doomed = false;  // CLEANUP ran during the parse
  // The location when the last parse ended.
  KWO_LONG line = 0, column = 0;
  // Copies, because the locator they are read from cannot be used once the parse is over.
  std::string system_id, public_id;
  bool have_location = false;
  // The body of a destructor runs before the members are destroyed, so the reader goes first and
  // the security manager it points to is still there at that moment.
  ~SaxState() { delete reader; }
};
// The states are held by pointer so that their addresses survive a rehash. A method called during
// a parse may create another parser object, which inserts here while PARSEFILE and its handler
// still hold the address of the first state.
std::unordered_map<KWO_HVID, std::unique_ptr<SaxState>> g_sax;

// Finds the fields by name in the class structure. The type given to field must match the type the
// structure declares, since callers read and write through the resulting pointer.
kwo_module::ClassPart sax_part(KWO_HVID id) {
  return kwo_module::ClassPart(class_def(kSax), kSax, KWO_ObjGetInstanceData(nullptr, id, kSax, 1));
}
// The pointers from these three helpers lead into the object's own data, so they hold only as long
// as the object exists. Fetch them again after anything that can run language code.
KWO_INT *validation_field(KWO_HVID id) { return sax_part(id).field<KWO_INT>("VALIDATION_MODE"); }
KWO_INT *halt_field(KWO_HVID id) { return sax_part(id).field<KWO_INT>("HALT_PROCESSING"); }
KWO_STRING *filename_field(KWO_HVID id) { return sax_part(id).field<KWO_STRING>("FILENAME"); }

// Writes both pointer tags, with 0 for whatever is missing; a null st clears both. The object must
// exist, which is why code that runs during or after a parse asks exists first.
void mirror(KWO_HVID id, const SaxState *st) {
  kwo_module::ClassPart p = sax_part(id);
  *p.field<KWO_LONG64>("_XML_PARSER") = st ? static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(st->reader)) : 0;
  *p.field<KWO_LONG64>("_XML_LOCATOR") =
      st && st->locator ? static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(st->locator)) : 0;
}

// Null means there is no usable reader, whether the id has no entry or the entry has no reader.
// PARSEFILE answers that by making one, the property methods by reporting it.
SaxState *state_of(KWO_HVID id) {
  auto it = g_sax.find(id);
  return it == g_sax.end() || !it->second->reader ? nullptr : it->second.get();
}

void set_filename(KWO_HVID id, const std::string &s) {
  KWO_STRING *f = filename_field(id);
  KWO_StrDelete(f, 1);
  KWO_StrStore(f, s.c_str());
}

// Sets a reader's validation, namespace-prefix and schema switches; a
// negative value leaves that switch alone.
void apply(xc::SAX2XMLReaderImpl *r, int validation, int prefixes, int schema) {
  guarded([&] {
    // 0 turns validation off and 2 validates every document. Other positive values set the dynamic
    // mode, in which only a document that names a grammar is validated.
    if (validation == 0) {
      r->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    } else if (validation == 2) {
      r->setFeature(xc::XMLUni::fgSAX2CoreValidation, true);
      r->setFeature(xc::XMLUni::fgXercesDynamic, false);
    } else if (validation > 0) {
      r->setFeature(xc::XMLUni::fgSAX2CoreValidation, true);
      r->setFeature(xc::XMLUni::fgXercesDynamic, true);
    }
    if (prefixes >= 0) r->setFeature(xc::XMLUni::fgSAX2CoreNameSpacePrefixes, prefixes != 0);
    // Any non-zero value turns schema processing on, but only 2 adds full checking. A value of 5
    // thus acts as 1, and GETPROPERTY, which asks the reader, answers 1 for it.
    if (schema >= 0) {
      r->setFeature(xc::XMLUni::fgXercesSchema, schema != 0);
      r->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, schema == 2);
    }
    return 0;
  });
}

// A new reader with its entity-expansion limit.
std::unique_ptr<SaxState> make_state() {
  auto st = std::make_unique<SaxState>();
  // Made before the reader and kept in the same state, because setProperty passes a bare pointer
  // that the reader goes on using in later parses.
  st->security = std::make_unique<xc::SecurityManager>();
  st->reader = guarded([] { return new xc::SAX2XMLReaderImpl(xc::XMLPlatformUtils::fgMemoryManager); });
  if (!st->reader) return nullptr;
  xc::SAX2XMLReaderImpl *r = st->reader;
  xc::SecurityManager *sm = st->security.get();
  guarded([&] {
    r->setProperty(xc::XMLUni::fgXercesSecurityManager, sm);
    // With default resolution disabled, a null answer from the resolver means that nothing is
    // loaded. Otherwise the reader would open the reference itself, and LocalOnlyResolver could
    // not leave a schema out.
    r->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    return 0;
  });
  return st;
}

// ---- the event handler of one parse

void sax_event(int, KWO_VARIABLE *[], char *) {}

// The events, in the order of their names below.
enum Event {
  EV_STARTDOCUMENT, EV_ENDDOCUMENT, EV_STARTELEMENT, EV_ENDELEMENT, EV_CHARACTERS, EV_IGNORABLEWHITESPACE,
  EV_PROCESSINGINSTRUCTION, EV_STARTPREFIXMAPPING, EV_ENDPREFIXMAPPING, EV_SKIPPEDENTITY, EV_COMMENT,
  EV_STARTCDATA, EV_ENDCDATA, EV_STARTDTD, EV_ENDDTD, EV_STARTENTITY, EV_ENDENTITY, EV_NOTATIONDECL,
  EV_UNPARSEDENTITYDECL, EV_ELEMENTDECL, EV_ATTRIBUTEDECL, EV_INTERNALENTITYDECL, EV_EXTERNALENTITYDECL,
  EV_WARNING, EV_ERROR, EV_FATALERROR, EV_COUNT
};
// Indexed by Event: EV_STARTELEMENT is 2 and entry 2 is STARTELEMENT. The size is fixed by
// EV_COUNT, so a name left out still compiles and leaves a null at the end; change both lists
// together, along with the routine table in sax_tables.
const char *const kEventNames[EV_COUNT] = {
    "STARTDOCUMENT", "ENDDOCUMENT", "STARTELEMENT", "ENDELEMENT", "CHARACTERS", "IGNORABLEWHITESPACE",
    "PROCESSINGINSTRUCTION", "STARTPREFIXMAPPING", "ENDPREFIXMAPPING", "SKIPPEDENTITY", "COMMENT",
    "STARTCDATA", "ENDCDATA", "STARTDTD", "ENDDTD", "STARTENTITY", "ENDENTITY", "NOTATIONDECL",
    "UNPARSEDENTITYDECL", "ELEMENTDECL", "ATTRIBUTEDECL", "INTERNALENTITYDECL", "EXTERNALENTITYDECL",
    "WARNING", "ERROR", "FATALERROR"};

class KWOSAX2Handlers : public xc::DefaultHandler {
 public:
  // Looks up the object's method for every event once: an event whose
  // method is still the class's own empty one costs no call.
  KWOSAX2Handlers(KWO_HVID id, SaxState &st) : id_(id), st_(st) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
    for (int e = 0; e < EV_COUNT; ++e) {
      ids_[e] = KWO_IdentHash(kEventNames[e], 0, 0, MSG_LONGJMP, nullptr);
      int builtin = 0;
      void *r = cls ? KWO_ObjMethodResolve(&hv->value, cls, ids_[e], 0, &builtin, nullptr) : nullptr;
      // An event is skipped only when its method resolves to a built-in routine whose address is
      // sax_event. For a subclass that overrides just STARTELEMENT, the wanted events are
      // STARTELEMENT and also WARNING, ERROR and FATALERROR, whose built-in methods print. A
      // method that does not resolve counts as wanted.
      wanted_[e] = !(r && builtin &&
                     static_cast<KWO_SYSFUN_DEF2 *>(r)->funct_addr == reinterpret_cast<KWO_SYSRTN_GENERIC>(sax_event));
    }
  }
  Pending pending;
  bool object_gone = false;

  // The tag is refreshed only for an object that still exists, since mirror writes into its data;
  // the state itself takes the locator in either case.
  void setDocumentLocator(const xc::Locator *const loc) override {
    st_.locator = loc;
    if (!object_gone && exists(id_)) mirror(id_, &st_);
  }
  void startDocument() override { call(EV_STARTDOCUMENT, {}); }
  void endDocument() override {
    // Taken before the method runs, while the locator still stands at the end of the document.
    snapshot();
    call(EV_ENDDOCUMENT, {});
  }
  void startElement(const XMLCh *const uri, const XMLCh *const local, const XMLCh *const qname,
                    const xc::Attributes &attrs) override {
    const XMLSize_t n = attrs.getLength();
    // Counted before the test for a wanted method, so the bounds hold even when nobody listens. It
    // stands outside the try block, so the exception for a document beyond the bounds goes
    // straight to the reader and is not stored as a language error. An empty element also passes
    // false, because SAX2 sends an endElement for it too.
    bound_.start(n, false);
    if (!wanted_[EV_STARTELEMENT]) return;
    // Without attributes the two arrays are left out, so the method gets three arguments rather
    // than five. With the object itself that makes 4 or 6, the limits sax_tables registers for
    // STARTELEMENT.
    if (n == 0) {
      call(EV_STARTELEMENT, {uri, local, qname});
      return;
    }
    begin();
    try {
      Args a;
      a.add(str_tmp(uri));
      a.add(str_tmp(local));
      a.add(str_tmp(qname));
      KWO_VARIABLE *names = nullptr, *values = nullptr;
      auto *nd = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(n), KWO_ARR_INI_ZERO, &names));
      // Handed to a at once, before the second vector is made: if a later step throws, the
      // destructor of Args still frees this one.
      a.add(names);
      auto *vd = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(n), KWO_ARR_INI_ZERO, &values));
      a.add(values);
      for (XMLSize_t i = 0; i < n; ++i) {
        KWO_StrStore(&nd[i], to_utf8(attrs.getQName(i)).c_str());
        KWO_StrStore(&vd[i], to_utf8(attrs.getValue(i)).c_str());
      }
      invoke(EV_STARTELEMENT, a);
    } catch (...) {
      fail();
    }
    end();
  }
  void endElement(const XMLCh *const uri, const XMLCh *const local, const XMLCh *const qname) override {
    // Must stay in step with bound_.start in startElement whether or not ENDELEMENT is wanted, or
    // the depth would grow with every sibling.
    bound_.end();
    call(EV_ENDELEMENT, {uri, local, qname});
  }
  // Character data arrives with its length: the text is taken whole.
  void characters(const XMLCh *const chars, const XMLSize_t length) override { call_text(EV_CHARACTERS, chars, length); }
  void ignorableWhitespace(const XMLCh *const chars, const XMLSize_t length) override {
    call_text(EV_IGNORABLEWHITESPACE, chars, length);
  }
  void processingInstruction(const XMLCh *const target, const XMLCh *const data) override {
    call(EV_PROCESSINGINSTRUCTION, {target, data});
  }
  void startPrefixMapping(const XMLCh *const prefix, const XMLCh *const uri) override {
    call(EV_STARTPREFIXMAPPING, {prefix, uri});
  }
  void endPrefixMapping(const XMLCh *const prefix) override { call(EV_ENDPREFIXMAPPING, {prefix}); }
  void skippedEntity(const XMLCh *const name) override { call(EV_SKIPPEDENTITY, {name}); }
  void comment(const XMLCh *const chars, const XMLSize_t length) override { call_text(EV_COMMENT, chars, length); }
  void startCDATA() override { call(EV_STARTCDATA, {}); }
  void endCDATA() override { call(EV_ENDCDATA, {}); }
  void startDTD(const XMLCh *const name, const XMLCh *const pub, const XMLCh *const sys) override {
    call(EV_STARTDTD, {name, pub, sys});
  }
  void endDTD() override { call(EV_ENDDTD, {}); }
  void startEntity(const XMLCh *const name) override { call(EV_STARTENTITY, {name}); }
  void endEntity(const XMLCh *const name) override { call(EV_ENDENTITY, {name}); }
  void notationDecl(const XMLCh *const name, const XMLCh *const pub, const XMLCh *const sys) override {
    call(EV_NOTATIONDECL, {name, pub, sys});
  }
  void unparsedEntityDecl(const XMLCh *const name, const XMLCh *const pub, const XMLCh *const sys,
                          const XMLCh *const notation) override {
    call(EV_UNPARSEDENTITYDECL, {name, pub, sys, notation});
  }
  void elementDecl(const XMLCh *const name, const XMLCh *const model) override { call(EV_ELEMENTDECL, {name, model}); }
  void attributeDecl(const XMLCh *const ename, const XMLCh *const aname, const XMLCh *const type,
                     const XMLCh *const mode, const XMLCh *const value) override {
    call(EV_ATTRIBUTEDECL, {ename, aname, type, mode, value});
  }
  void internalEntityDecl(const XMLCh *const name, const XMLCh *const value) override {
    call(EV_INTERNALENTITYDECL, {name, value});
  }
  void externalEntityDecl(const XMLCh *const name, const XMLCh *const pub, const XMLCh *const sys) override {
    call(EV_EXTERNALENTITYDECL, {name, pub, sys});
  }
  void warning(const xc::SAXParseException &e) override { call_error(EV_WARNING, e); }
  void error(const xc::SAXParseException &e) override { call_error(EV_ERROR, e); }
  void fatalError(const xc::SAXParseException &e) override {
    // A fatal error can end the parse without an endDocument, so the location is saved here as
    // well.
    snapshot();
    call_error(EV_FATALERROR, e);
  }

 private:
  // Collects the temporaries of one call and frees them on every way out, including an exception.
  // The largest events pass five values, such as ATTRIBUTEDECL, and add does not check the limit
  // of six, so a longer event needs a larger array.
  struct Args {
    KWO_VARIABLE *v[6] = {};
    int n = 0;
    void add(KWO_VARIABLE *t) { v[n++] = t; }
    ~Args() {
      for (int i = 0; i < n; ++i)
        if (v[i]) KWO_Deltmp(v[i]);
    }
  };

  // Before an event: once the parse is to stop, the reader is stopped with
  // its own exception type.
  void begin() {
    // Callers run this outside their try block. Inside it, this exception would be caught by fail
    // and stored in pending as though the language had raised it.
    if (pending.error || object_gone) throw xc::SAXException(u"parse stopped", xc::XMLPlatformUtils::fgMemoryManager);
    if (!exists(id_)) {
      object_gone = true;
      throw xc::SAXException(u"parse stopped", xc::XMLPlatformUtils::fgMemoryManager);
    }
  }
  // Only to be called from a catch block, as std::current_exception gives null elsewhere. The
  // stored error is raised again at the end of PARSEFILE.
  void fail() { pending.error = std::current_exception(); }
  void end() {
    // Swaps the stored language error for an exception type the reader's code expects from a
    // handler, so the reader unwinds in its usual way.
    if (pending.error) throw xc::SAXException(u"parse stopped", xc::XMLPlatformUtils::fgMemoryManager);
  }
  void invoke(Event e, Args &a) {
    // The object is looked up by id for each call, because an earlier event may have destroyed it;
    // begin has just checked that it exists.
    KWO_ObjCallMethod(KWO_OBJ_CALL_METHOD, ids_[e], KWO_HeapVarHashFind(id_), nullptr, a.n, a.v, nullptr, nullptr, 0);
  }

  // The path for events whose arguments are all strings: each text becomes a temporary in the
  // order given, which is the order of the method's parameters.
  void call(Event method, std::initializer_list<const XMLCh *> texts) {
    if (!wanted_[method]) return;
    begin();
    try {
      Args a;
      for (const XMLCh *t : texts) a.add(str_tmp(t));
      invoke(method, a);
    } catch (...) {
      fail();
    }
    end();
  }
  // For text that comes with a length and need not end in a zero. A reader may deliver one run of
  // text in several pieces, so a method must not take one call for the whole content of an
  // element.
  void call_text(Event method, const XMLCh *chars, XMLSize_t length) {
    if (!wanted_[method]) return;
    begin();
    try {
      Args a;
      a.add(str_tmp(to_utf8(chars, length)));
      invoke(method, a);
    } catch (...) {
      fail();
    }
    end();
  }
  // Makes no test of wanted_, since the built-in methods of these three events do real work. The
  // order is file, line, column, message, and report reads its arguments by the same positions.
  void call_error(Event method, const xc::SAXParseException &e) {
    begin();
    try {
      Args a;
      a.add(str_tmp(e.getSystemId()));
      a.add(KWO_GettmpLong(static_cast<KWO_LONG>(e.getLineNumber())));
      a.add(KWO_GettmpLong(static_cast<KWO_LONG>(e.getColumnNumber())));
      a.add(str_tmp(e.getMessage()));
      invoke(method, a);
    } catch (...) {
      fail();
    }
    end();
  }
  void snapshot() {
    // Without a locator the saved location stays as it was.
    if (!st_.locator) return;
    st_.line = static_cast<KWO_LONG>(st_.locator->getLineNumber());
    st_.column = static_cast<KWO_LONG>(st_.locator->getColumnNumber());
    st_.system_id = to_utf8(st_.locator->getSystemId());
    st_.public_id = to_utf8(st_.locator->getPublicId());
    st_.have_location = true;
  }

  // The id is kept and not the object's record, because the object can disappear between two
  // events.
  KWO_HVID id_;
  // Stays valid through the parse because CLEANUP and the session reset only mark a busy state as
  // doomed.
  SaxState &st_;
  NestingBound bound_;  // the elements open in this parse
  KWO_IDENT *ids_[EV_COUNT];
  bool wanted_[EV_COUNT];
};

// ---- INIT, CLEANUP, properties

struct InitKw {
  int kw_free;
  int prefixes_there;
  KWO_LONG prefixes;
  int schema_there;
  KWO_LONG schema;
  int validation_there;
  KWO_LONG validation;
};
// Shared by INIT and SETPROPERTY, which differ in what a missing keyword means: INIT puts in its
// defaults, SETPROPERTY leaves the reader as it is. The _there fields tell a missing keyword from
// one passed as 0.
KWO_KWDEF init_kw[] = {
    {"NAMESPACE_PREFIXES", TYP_LONG, 3, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(InitKw, prefixes_there)),
     KWO_KW_OFFSETOF2(InitKw, prefixes)},
    {"SCHEMA_CHECKING", TYP_LONG, 3, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(InitKw, schema_there)),
     KWO_KW_OFFSETOF2(InitKw, schema)},
    {"VALIDATION_MODE", TYP_LONG, 3, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(InitKw, validation_there)),
     KWO_KW_OFFSETOF2(InitKw, validation)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *sax_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, init_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_HVID self = obj_id(argv[0]);
  // Comes before any change, because the erase below would delete a reader that is still on the
  // call stack.
  if (auto it = g_sax.find(self); it != g_sax.end() && it->second->busy)
    KWO_MessageFromBlock(g_block, M_XMLSAX_PARSEREXCEPTION, MSG_LONGJMP, "The parser is already parsing a document.");
  *validation_field(self) = 1;
  // A second INIT starts over with a fresh reader. If making it fails, the object is left without
  // a state, and a later PARSEFILE tries again.
  g_sax.erase(self);
  std::unique_ptr<SaxState> st = make_state();
  // The field was just set to 1, so INIT without keywords gives validation 1, prefixes 0 and
  // schema checking 1.
  const KWO_LONG validation = kw.validation_there ? kw.validation : *validation_field(self);
  apply(st->reader, validation, kw.prefixes_there ? kw.prefixes : 0, kw.schema_there ? kw.schema : 1);
  *validation_field(self) = static_cast<KWO_INT>(validation);
  mirror(self, st.get());
  g_sax[self] = std::move(st);
  return KWO_GettmpInt(1);
}

void sax_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HVID self = obj_id(argv[0]);
  auto it = g_sax.find(self);
  if (it == g_sax.end()) return;
  // A reader in the middle of a parse is deleted when the parse returns.
  if (it->second->busy) it->second->doomed = true;
  else g_sax.erase(it);
}

// Only raises a flag, which the step loop of a file parse reads before each step. URL and string
// parses run in a single library call and do not look at it, and PARSEFILE clears it at the start,
// so a stop requested beforehand has no effect.
void sax_stop(int, KWO_VARIABLE *argv[], char *) { *halt_field(obj_id(argv[0])) = 1; }

struct GetKw {
  int kw_free;
  KWO_VARIABLE *filename, *prefixes, *location, *public_id, *uri, *schema, *validation;
};
KWO_KWDEF get_kw[] = {
    {"FILENAME", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, filename)},
    {"NAMESPACE_PREFIXES", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, prefixes)},
    {"PARSER_LOCATION", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, location)},
    {"PARSER_PUBLICID", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, public_id)},
    {"PARSER_URI", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, uri)},
    {"SCHEMA_CHECKING_MODE", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, schema)},
    {"VALIDATION_MODE", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, validation)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The object's reader state; null after the no-parser message.
SaxState *reader_or_report(KWO_HVID self) {
  SaxState *st = state_of(self);
  if (!st) KWO_MessageFromBlock(g_block, M_XMLSAX_NOPARSER, MSG_RET);
  return st;
}

void sax_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, get_kw, nullptr, 4, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_HVID self = obj_id(argv[0]);
  SaxState *st = reader_or_report(self);
  // Without a reader the method ends after the message, and no keyword variable receives a value
  // from here, not even FILENAME.
  if (!st) return;
  xc::SAX2XMLReaderImpl *r = st->reader;
  if (kw.filename) {
    KWO_STRING *f = filename_field(self);
    KWO_VarCopy(KWO_StrToSTRING(f->slen > 0 ? f->s : ""), kw.filename);
  }
  if (kw.prefixes)
    KWO_VarCopy(KWO_GettmpLong(guarded([&] { return r->getFeature(xc::XMLUni::fgSAX2CoreNameSpacePrefixes); }) ? 1 : 0),
                kw.prefixes);
  if (kw.schema) {
    KWO_LONG mode = guarded([&] {
      if (!r->getFeature(xc::XMLUni::fgXercesSchema)) return 0;
      return r->getFeature(xc::XMLUni::fgXercesSchemaFullChecking) ? 2 : 1;
    });
    KWO_VarCopy(KWO_GettmpLong(mode), kw.schema);
  }
  // Taken from the object's field, not from the reader, which holds the mode only as a combination
  // of two switches.
  if (kw.validation) KWO_VarCopy(KWO_GettmpInt(*validation_field(self)), kw.validation);
  // The location: live during a parse, else where the last parse ended.
  KWO_LONG line = 0, column = 0;
  std::string sys, pub;
  if (st->busy && st->locator) {
    line = static_cast<KWO_LONG>(st->locator->getLineNumber());
    column = static_cast<KWO_LONG>(st->locator->getColumnNumber());
    sys = to_utf8(st->locator->getSystemId());
    pub = to_utf8(st->locator->getPublicId());
  } else if (st->have_location) {
    line = st->line;
    column = st->column;
    sys = st->system_id;
    pub = st->public_id;
  }
  if (kw.location) {
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_ZERO, &v));
    d[0] = line;
    d[1] = column;
    KWO_VarCopy(v, kw.location);
  }
  if (kw.uri) KWO_VarCopy(str_tmp(sys), kw.uri);
  if (kw.public_id) KWO_VarCopy(str_tmp(pub), kw.public_id);
}

void sax_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, init_kw, nullptr, 2, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_HVID self = obj_id(argv[0]);
  SaxState *st = reader_or_report(self);
  if (!st || st->busy) return;  // a reader keeps its switches during its parse
  const KWO_LONG validation = kw.validation_there ? kw.validation : *validation_field(self);
  // -1 stands for a missing keyword and makes apply leave that switch alone. Validation needs no
  // such value, because the stored mode is simply applied again.
  apply(st->reader, validation, kw.prefixes_there ? kw.prefixes : -1, kw.schema_there ? kw.schema : -1);
  *validation_field(self) = static_cast<KWO_INT>(validation);
}

// ERROR, FATALERROR and WARNING: the defaults print.
void report(KWO_VARIABLE **argv, int code) {
  // argv[0] is the object; file, line, column and message follow, as call_error sends them. The
  // checks are needed because a program can call these methods directly. The message itself is
  // issued with MSG_RET, so control comes back and the parse can go on after a warning or an
  // error.
  if (argv[1]->type != TYP_STRING) KWO_MessageVE_REQSTR(argv[1], MSG_LONGJMP);
  if (argv[4]->type != TYP_STRING) KWO_MessageVE_REQSTR(argv[4], MSG_LONGJMP);
  KWO_VarEnsureSimple(argv[2]);
  KWO_VarEnsureSimple(argv[3]);
  std::string file = text_arg(argv[1]), msg = text_arg(argv[4]);
  const int line = KWO_LongScalar(argv[2]), col = KWO_LongScalar(argv[3]);
  KWO_MessageFromBlock(g_block, code, MSG_RET, file.c_str(), line, col, msg.c_str());
}
void sax_error(int, KWO_VARIABLE *argv[], char *) { report(argv, M_XMLSAX_PARSERERROR); }
void sax_fatalerror(int, KWO_VARIABLE *argv[], char *) { report(argv, M_XMLSAX_PARSERFATALERROR); }
void sax_warning(int, KWO_VARIABLE *argv[], char *) { report(argv, M_XMLSAX_PARSERWARNING); }

// ---- PARSEFILE

struct ParseKw {
  int kw_free;
  int url_there;
  KWO_LONG url;
  int string_there;
  KWO_LONG string;
};
KWO_KWDEF parse_kw[] = {
    {"URL", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(ParseKw, url_there)), KWO_KW_OFFSETOF2(ParseKw, url)},
    {"XML_STRING", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(ParseKw, string_there)),
     KWO_KW_OFFSETOF2(ParseKw, string)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void sax_parsefile(int argc, KWO_VARIABLE *argv[], char *argk) {
  ParseKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, parse_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // Tests whether the keywords were given, not their values: URL=0 together with XML_STRING=1 is
  // refused too. Further down the values decide, so URL=0 alone means a file.
  if (kw.url_there && kw.string_there)
    KWO_MessageFromBlock(g_block, M_XMLSAX_PARSEREXCEPTION, MSG_LONGJMP,
                         "Url and XmlString keywords are mutually exclusive.");
  KWO_HVID self = obj_id(argv[0]);
  enum { FILE_MODE, URL_MODE, STRING_MODE } mode = FILE_MODE;
  std::string text;
  if (kw.url_there && kw.url) {
    mode = URL_MODE;
    text = scalar_text(argv[1]);
  } else if (kw.string_there && kw.string) {
    mode = STRING_MODE;
    text = scalar_text(argv[1]);
  } else {
    text = text_arg(argv[1]);
    // The buffer below holds 1024 bytes and the closing zero: a name of 1024 fits exactly, one of
    // 1025 is refused.
    if (text.size() > 1024) KWO_Message(KWO_M_FILE_NAMETOOLONG, MSG_LONGJMP, text.c_str());
    char path[1025];
    std::memcpy(path, text.c_str(), text.size() + 1);
    KWO_FilePathExpand(path, MSG_LONGJMP);
    text = path;
    if (!KWO_FileOpExists(path)) KWO_MessageFromBlock(g_block, M_XMLSAX_BADFILE, MSG_LONGJMP, path);
  }
  SaxState *st = state_of(self);
  if (st && st->busy)
    KWO_MessageFromBlock(g_block, M_XMLSAX_PARSEREXCEPTION, MSG_LONGJMP, "The parser is already parsing a document.");
  // Reached when the object has no reader, for instance after a failed INIT. The new one takes its
  // validation from the object's field and INIT's defaults for the rest, and any failure to make
  // it ends in the no-parser message.
  if (!st) {
    std::unique_ptr<SaxState> made;
    try {
      made = make_state();
    } catch (...) {
      made.reset();
    }
    if (!made) KWO_MessageFromBlock(g_block, M_XMLSAX_NOPARSER, MSG_LONGJMP);
    apply(made->reader, *validation_field(self), 0, 1);
    st = made.get();
    g_sax[self] = std::move(made);
  }
  if (mode == FILE_MODE) set_filename(self, text);
  xc::SAX2XMLReaderImpl *r = st->reader;
  KWOSAX2Handlers handler(self, *st);
  LocalOnlyResolver resolver(mode == FILE_MODE);
  // Forgets the previous parse, so that a parse which ends early does not leave the location of an
  // older document.
  st->locator = nullptr;
  st->have_location = false;
  mirror(self, st);
  guarded([&] {
    // The reader outlives this call, but handler and resolver are locals. They are lent for one
    // parse and must be taken off again below.
    r->setContentHandler(&handler);
    r->setErrorHandler(&handler);
    r->setDTDHandler(&handler);
    r->setLexicalHandler(&handler);
    r->setDeclarationHandler(&handler);
    r->setXMLEntityResolver(&resolver);
    r->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, mode == FILE_MODE);  // nothing outside a local file is read
    return 0;
  });
  *halt_field(self) = 0;

  std::string failure;  // the reader's exception, reported after the parse
  int failure_code = M_XMLSAX_PARSEREXCEPTION;
  bool first_failed = false;
  st->busy = true;
  {
    xc::XMLPScanToken token;
    bool progressive = false;
    try {
      if (mode == FILE_MODE) {
        XString x = to_x(text);
        xc::LocalFileInputSource src(x.c_str());
        // Reads the start of the document and may already call methods. The token ties the later
        // steps to this scan.
        if (!r->parseFirst(src, token)) {
          first_failed = true;
        } else {
          progressive = true;
          // HALT_PROCESSING is read before every step: through the record
          // found once, trusted while the id still names that record.
          KWO_HEAPVAR *record = KWO_HeapVarHashFind(self);
          KWO_INT *halt = halt_field(self);
          bool more = true;
          while (more) {
            // The order matters: *halt points into the object's data, so it may be read only after
            // the lookup has shown that the id still names the same record. Leaving by break sets
            // no failure, so a halted parse ends without an error message.
            if (handler.pending.error || handler.object_gone || KWO_HeapVarHashFind(self) != record || *halt) break;
            more = r->parseNext(token);
          }
          // Only a scan left early needs the reset; when parseNext answers false, the reader has
          // finished by itself. Clearing progressive afterwards keeps the reset below from running
          // a second time.
          if (more) r->parseReset(token);
          progressive = false;
        }
      } else if (mode == URL_MODE) {
        XString x = to_x(text);
        r->parse(x.c_str());
      } else {
        // The source reads the string in place (false: it does not adopt the buffer), so text must
        // live until the parse ends. The length stops at the first zero byte. The name given here
        // takes the place of a file name in locations and error events.
        xc::MemBufInputSource src(reinterpret_cast<const XMLByte *>(text.c_str()), std::strlen(text.c_str()),
                                  u"KWO STRING", false);
        r->parse(src);
      }
    } catch (const xc::XMLException &e) {
      failure = xml_exception_text(e).substr(0, 255);
    } catch (const xc::SAXException &e) {
      failure = to_utf8(e.getMessage()).substr(0, 511);
    } catch (const xc::OutOfMemoryException &) {
      failure = "Out of memory.";
    } catch (...) {
      failure = "Unknown parse exception caught";
    }
    // Still set when an exception broke off the steps. The reader must let go of the open scan
    // before its next use, and an error while doing so is dropped in favour of the one already
    // noted.
    if (progressive) {
      try {
        r->parseReset(token);
      } catch (...) {
      }
    }
  }
  st->busy = false;
  st->locator = nullptr;
  try {
    r->setContentHandler(nullptr);
    r->setErrorHandler(nullptr);
    r->setDTDHandler(nullptr);
    r->setLexicalHandler(nullptr);
    r->setDeclarationHandler(nullptr);
    r->setXMLEntityResolver(nullptr);
  } catch (...) {
  }
  // The deletion that CLEANUP or a session reset put off. It has to come after the handlers are
  // taken off, since r points to the deleted reader from here on; the null st makes mirror clear
  // the tags.
  if (st->doomed) {
    g_sax.erase(self);
    st = nullptr;
  }
  const bool alive = exists(self);
  if (st && mode == FILE_MODE) st->have_location = false;  // a file parse leaves no location
  if (alive) {
    if (mode == FILE_MODE) set_filename(self, "");
    mirror(self, st);
  }
  // Comes before the other reports: when a method raised an error, failure merely holds the text
  // of the exception that stopped the reader, and the caller should see the original error.
  handler.pending.rethrow();
  // With the object gone, the parse was broken off on purpose, so there is nothing to report.
  if (!alive || handler.object_gone) return;
  if (first_failed) KWO_MessageFromBlock(g_block, M_XMLSAX_BADPARSE, MSG_LONGJMP);
  if (!failure.empty()) KWO_MessageFromBlock(g_block, failure_code, MSG_LONGJMP, failure.c_str());
}

}  // namespace

// Drops the state filed under the id of this heap record, with the same delay for a running parse
// as CLEANUP. A null record or an id without a state is ignored.
void sax_session_reset(KWO_HEAPVAR *hv) {
  if (!hv) return;
  auto it = g_sax.find(hv->id);
  if (it == g_sax.end()) return;
  if (it->second->busy) it->second->doomed = true;
  else g_sax.erase(it);
}

void sax_tables(std::vector<KWO_SYSFUN_DEF2> &fun, std::vector<KWO_SYSFUN_DEF2> &pro) {
  // Marks the routines that take keywords, the ones that hand argk to KWO_KWProcessByOffset. The
  // limits count the object as an argument: PARSEFILE has 2, the object and the document.
  constexpr uint32_t K = KWO_SYSFUN_DEF_F_KEYWORDS;
  auto P = [&](void (*f)(int, KWO_VARIABLE **, char *), const char *name, int lo, int hi, uint32_t flags) {
    add_routine(pro, f, name, lo, hi, flags);
  };
  add_routine(fun, sax_init, "KWOFFXMLSAX::INIT", 1, 1, K);
  P(sax_cleanup, "KWOFFXMLSAX::CLEANUP", 1, 1, 0);
  P(sax_parsefile, "KWOFFXMLSAX::PARSEFILE", 2, 2, K);
  P(sax_stop, "KWOFFXMLSAX::STOPPARSING", 1, 1, 0);
  P(sax_getproperty, "KWOFFXMLSAX::GETPROPERTY", 1, 1, K);
  P(sax_setproperty, "KWOFFXMLSAX::SETPROPERTY", 1, 1, K);
  P(sax_error, "KWOFFXMLSAX::ERROR", 5, 5, 0);
  P(sax_fatalerror, "KWOFFXMLSAX::FATALERROR", 5, 5, 0);
  P(sax_warning, "KWOFFXMLSAX::WARNING", 5, 5, 0);
  static const struct {
    const char *name;
    int lo, hi;
  } events[] = {{"KWOFFXMLSAX::STARTDOCUMENT", 1, 1},
                {"KWOFFXMLSAX::ENDDOCUMENT", 1, 1},
                {"KWOFFXMLSAX::STARTELEMENT", 4, 6},
                {"KWOFFXMLSAX::ENDELEMENT", 4, 4},
                {"KWOFFXMLSAX::CHARACTERS", 2, 2},
                {"KWOFFXMLSAX::IGNORABLEWHITESPACE", 2, 2},
                {"KWOFFXMLSAX::PROCESSINGINSTRUCTION", 3, 3},
                {"KWOFFXMLSAX::STARTPREFIXMAPPING", 3, 3},
                {"KWOFFXMLSAX::ENDPREFIXMAPPING", 2, 2},
                {"KWOFFXMLSAX::SKIPPEDENTITY", 2, 2},
                {"KWOFFXMLSAX::COMMENT", 2, 2},
                {"KWOFFXMLSAX::STARTCDATA", 1, 1},
                {"KWOFFXMLSAX::ENDCDATA", 1, 1},
                {"KWOFFXMLSAX::STARTDTD", 4, 4},
                {"KWOFFXMLSAX::ENDDTD", 1, 1},
                {"KWOFFXMLSAX::STARTENTITY", 2, 2},
                {"KWOFFXMLSAX::ENDENTITY", 2, 2},
                {"KWOFFXMLSAX::NOTATIONDECL", 4, 4},
                {"KWOFFXMLSAX::UNPARSEDENTITYDECL", 5, 5},
                {"KWOFFXMLSAX::ELEMENTDECL", 3, 3},
                {"KWOFFXMLSAX::ATTRIBUTEDECL", 6, 6},
                {"KWOFFXMLSAX::INTERNALENTITYDECL", 3, 3},
                {"KWOFFXMLSAX::EXTERNALENTITYDECL", 4, 4},
                {"KWOFFXMLSAX::SETDOCUMENTLOCATOR", 5, 5}};
  // Every event method shares the one empty routine, and its address is what the handler compares
  // to skip an event. An event given a routine of its own would be called from then on.
  for (const auto &e : events) P(sax_event, e.name, e.lo, e.hi, 0);
}

}  // namespace kwo_xml
