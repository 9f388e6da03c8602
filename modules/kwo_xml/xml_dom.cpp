// The DOM classes of the XML module: the document (parsing, saving, node
// factories, traversals), the node classes, node lists, named node maps,
// node iterators and tree walkers.
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "xml_module.h"

namespace kwo_xml {

namespace {

// Raises a DOM exception of our own making, reported like the library's.
[[noreturn]] void dom_error(xc::DOMException::ExceptionCode code) {
  // The exception is built only to carry a code: message number 0 is passed, and
  // report_dom_exception turns it into the language error. Callers such as require_document,
  // refuse_cycle and attr_arg go on without a return of their own, so this must not come back to
  // them.
  xc::DOMException e(code, 0, xc::XMLPlatformUtils::fgMemoryManager);
  report_dom_exception(&e);
}

// ---- objects held out of the language's reach during a library call

// While a library call may run language code (error procedures, node
// filters), the objects whose native state the call uses are marked as
// cleaned up, so that OBJ_DESTROY passes them by instead of freeing what the
// library is working on.
class Shield {
 public:
  // Ids of 0 and ids with no live heap variable are passed over, so callers may pass 0 for
  // "nothing to mark". An object that is marked already is not recorded, which makes shields nest:
  // when traversal_step has marked the document and a filter call shields it again, the inner
  // shield records nothing and leaves the outer mark in place when it ends.
  explicit Shield(std::initializer_list<KWO_HVID> ids) {
    for (KWO_HVID id : ids) {
      KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
      if (hv && !(hv->flags & KWO_HV_CLEANUP_DONE)) {
        hv->flags |= KWO_HV_CLEANUP_DONE;
        set_.push_back(id);
      }
    }
  }
  // Each id is looked up again instead of keeping the pointer from the constructor, because
  // language code that ran in between may have removed the heap variable. An id that is gone is
  // skipped.
  ~Shield() {
    for (KWO_HVID id : set_)
      if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags &= ~static_cast<uint32_t>(KWO_HV_CLEANUP_DONE);
  }
  // A copy would clear the marks when the first of the two ends, while the library call is still
  // running.
  Shield(const Shield &) = delete;
  Shield &operator=(const Shield &) = delete;

 private:
  std::vector<KWO_HVID> set_;
};

// ---- the parser, with the bounds on nesting and attributes

class BoundedDOMParser : public xc::XercesDOMParser {
 public:
  using xc::XercesDOMParser::XercesDOMParser;
  // The bound is told of the element and its attribute count before the base class builds the
  // node, so a refusal by the bound comes before the tree grows. endElement keeps the same order,
  // and both must go on calling the base class, which does the actual building.
  void startElement(const xc::XMLElementDecl &decl, const unsigned int url, const XMLCh *const prefix,
                    const xc::RefVectorOf<xc::XMLAttr> &attrs, const XMLSize_t n, const bool empty,
                    const bool root) override {
    bound_.start(n, empty);
    xc::XercesDOMParser::startElement(decl, url, prefix, attrs, n, empty, root);
  }
  void endElement(const xc::XMLElementDecl &decl, const unsigned int url, const bool root,
                  const XMLCh *const prefix) override {
    bound_.end();
    xc::XercesDOMParser::endElement(decl, url, root, prefix);
  }

 private:
  NestingBound bound_;
};

// ---- the error reporter of a parse

class FFDOMParserErrorReporter : public xc::ErrorHandler {
 public:
  // Set by error and fatalError but not by warning. The library goes on after a plain error, such
  // as a validation error, so parse has to look at this flag afterwards: a parse that threw
  // nothing still fails when it is set.
  bool error_seen = false;
  // Turned off by QUIET. It matters only where no procedure is named for the kind of report; a
  // named procedure is called under QUIET too.
  bool print = true;
  std::string error_proc, fatal_proc, warning_proc;
  Pending pending;

  void warning(const xc::SAXParseException &e) override { report(e, warning_proc, M_XML_PARSERWARNING); }
  void error(const xc::SAXParseException &e) override {
    error_seen = true;
    report(e, error_proc, M_XML_PARSERERROR);
  }
  void fatalError(const xc::SAXParseException &e) override {
    error_seen = true;
    report(e, fatal_proc, M_XML_PARSERFATALERROR);
  }
  void resetErrors() override { error_seen = false; }

 private:
  // A language error in the user's procedure stops the parse with the
  // library's own exception; the error is raised again after the parse.
  void report(const xc::SAXParseException &e, const std::string &proc, int code) {
    // Once a language error is held, a further report from the library stops again at once and
    // does not call the user's procedure a second time.
    if (pending.error) throw xc::SAXException(u"parse stopped", xc::XMLPlatformUtils::fgMemoryManager);
    try {
      std::string sys = to_utf8(e.getSystemId()), msg = to_utf8(e.getMessage());
      const auto line = static_cast<KWO_LONG64>(e.getLineNumber());
      const auto col = static_cast<KWO_LONG64>(e.getColumnNumber());
      if (!proc.empty()) {
        // Frees the argument temporaries on every way out of the block. The slots start as null,
        // so if making the third argument raises an error, the first two are freed and the rest
        // are skipped.
        struct Args {
          KWO_VARIABLE *v[4] = {};
          ~Args() {
            for (KWO_VARIABLE *t : v)
              if (t) KWO_Deltmp(t);
          }
        } a;
        // The procedure gets four positional arguments in this order: system id, line, column and
        // message. For text given through STRING the system id is the name that parse gives its
        // memory source.
        a.v[0] = str_tmp(sys);
        a.v[1] = KWO_GettmpLong64(line);
        a.v[2] = KWO_GettmpLong64(col);
        a.v[3] = str_tmp(msg);
        call_procedure(proc, 4, a.v);
      } else if (print) {
        KWO_MessageFromBlock(g_block, code, MSG_RET, sys.c_str(), static_cast<int>(line), static_cast<int>(col),
                             msg.c_str());
      }
    } catch (...) {
      // The language error must not unwind through the parser as an exception type the library
      // does not know. It is held here, a SAXException takes its place below, and parse raises the
      // held error after it has put the document in order.
      pending.error = std::current_exception();
    }
    if (pending.error) throw xc::SAXException(u"parse stopped", xc::XMLPlatformUtils::fgMemoryManager);
  }
};

// ---- document state

// The native state of one document object. The object's tags mirror the
// pointers; methods trust only this record, which the module made.
struct DocState {
  // Fetched from the library's registry and not owned, so no release function touches it. It stays
  // the same over any number of LOAD calls, and SAVE uses it to make its serializer.
  xc::DOMImplementation *impl = nullptr;
  xc::XercesDOMParser *parser = nullptr;  // owns the document while it exists
  xc::DOMDocument *own_doc = nullptr;     // the document when there is no parser
  // The parser is given plain pointers to this object and to the three after it, so they have to
  // outlive the parser. They are replaced by each parse that has a source.
  std::unique_ptr<FFDOMParserErrorReporter> reporter;
  std::unique_ptr<LocalOnlyResolver> resolver;
  std::unique_ptr<xc::SecurityManager> security;
  std::unique_ptr<FFDOMMemoryManager> memory;
  // A count and not a flag, because calls nest: a filter function may step another traversal of
  // the same document, and the end of the inner step must not make the document look idle to the
  // outer one.
  int busy = 0;  // a parse or a traversal step is running

  // May be null, for example when a parser exists that has not parsed yet, so users such as
  // doc_save test the result.
  xc::DOMDocument *document() const { return parser ? parser->getDocument() : own_doc; }
  // Releases the native document (with its parser when parsed).
  void release_document() {
    // A parsed document belongs to its parser and goes with it; releasing it separately would free
    // it twice. Only a document made by empty_document is released directly. Both pointers are
    // null afterwards, so a second call does nothing, which parse relies on when it releases first
    // and empty_document releases again.
    if (parser) {
      delete parser;
      parser = nullptr;
    } else if (own_doc) {
      own_doc->release();
    }
    own_doc = nullptr;
  }
  void release_parse_helpers() {
    reporter.reset();
    resolver.reset();
    security.reset();
    memory.reset();
  }
  ~DocState() {
    // The document and its parser go first, since the parser still refers to the reporter,
    // resolver, security manager and memory manager that the second call frees.
    release_document();
    release_parse_helpers();
  }
};
// One record for each initialized document object, keyed by its heap variable id. The records are
// held by pointer so that their addresses survive a rehash: parse and BusyScope keep a reference
// to one while language code may create further documents and so grow the map.
std::unordered_map<KWO_HVID, std::unique_ptr<DocState>> g_docs;

// Marks a document busy for the life of a library call that may run
// language code.
struct BusyScope {
  DocState *st;
  explicit BusyScope(DocState *s) : st(s) {
    // A null state is allowed, since traversal_step passes null when the document has no record.
    if (st) ++st->busy;
  }
  ~BusyScope() {
    if (st) --st->busy;
  }
  BusyScope(const BusyScope &) = delete;
  BusyScope &operator=(const BusyScope &) = delete;
};

// Raised by LOAD, INIT and CLEANUP when language code called from a parse or a filter tries to
// replace or free the document the library is working on. The throw behind the message keeps the
// promise of [[noreturn]], as the message call itself does not tell the compiler that it leaves.
[[noreturn]] void in_use() {
  KWO_MessageFromBlock(g_block, M_XML_PARSEREXCEPTION, MSG_LONGJMP,
                       "The document is in use by a parse or a traversal.");
  throw std::logic_error("unreachable");
}

kwo_module::ClassPart doc_part(KWO_HVID id) {
  return kwo_module::ClassPart(class_def(kDocumentClass), kDocumentClass,
                               KWO_ObjGetInstanceData(nullptr, id, kDocumentClass, 1));
}

KWO_LONG64 ptr_value(const void *p) { return static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(p)); }

// Has to be called after each change of the parser or the document, because it also registers the
// native document under the object's id. That registration lets node methods work on a document
// object through node_of. A null document registers null.
void mirror_doc(KWO_HVID id, const DocState &st) {
  kwo_module::ClassPart p = doc_part(id);
  *p.field<KWO_LONG64>("_DOM_IMPLEMENTATION") = ptr_value(st.impl);
  *p.field<KWO_LONG64>("_DOM_PARSER") = ptr_value(st.parser);
  *p.field<KWO_LONG64>("_DOM_ERROR_REPORTER") = ptr_value(st.reporter.get());
  *p.field<KWO_LONG64>("_DOM_MEMORY_MANAGER") = ptr_value(st.memory.get());
  // The cast to DOMNode is needed: DOMDocument has several base classes, so its address as a node
  // can differ from its address as a document, and the value is read back later as a node.
  set_native(id, NK_NODE, static_cast<xc::DOMNode *>(st.document()));
  *dom_fields(id).document = id;
}

// Raises INVALID_STATE_ERR for an object that was not initialized or whose record is gone. The
// message has to leave the function, as the iterator below it points at no entry in that case.
DocState &doc_state(KWO_HVID id) {
  auto it = g_docs.find(id);
  if (it == g_docs.end())
    KWO_MessageFromBlock(g_block, M_XMLDOM_EXCEPTION, MSG_LONGJMP, "INVALID_STATE_ERR",
                         "The object holds no document.");
  return *it->second;
}

// A new empty native document from the implementation.
void empty_document(KWO_HVID id, DocState &st) {
  // The old content is released first, so if the library fails to create the new document the
  // state holds no document at all, not a stale one. The new document has no root element; it is
  // what INIT without a source leaves and what a failed parse falls back to.
  st.release_document();
  st.own_doc = guarded([&] { return st.impl->createDocument(xc::XMLPlatformUtils::fgMemoryManager); });
  mirror_doc(id, st);
}

// ---- keywords of INIT, LOAD and SETPROPERTY

struct DocKw {
  // Filled by KWO_KWProcessByOffset through the offsets in doc_kw, so a field and its table entry
  // have to change together. A field with a "_there" partner is meaningful only when that flag is
  // set. exclude_ws, expand and quiet have no partner and rely on KWO_KWF_ZERO to read as 0 when
  // absent.
  int kw_free;
  KWO_LONG exclude_ws;
  KWO_LONG expand;
  int filename_there;
  KWO_VARIABLE *filename;
  int msg_error_there;
  KWO_VARIABLE *msg_error;
  int msg_fatal_there;
  KWO_VARIABLE *msg_fatal;
  int msg_warning_there;
  KWO_VARIABLE *msg_warning;
  int policy_there;
  KWO_LONG policy;
  KWO_LONG quiet;
  int schema_there;
  KWO_LONG schema;
  int string_there;
  KWO_VARIABLE *string;
  int validation_there;
  KWO_LONG validation;
};
// The table's slot for the "given" flag has a pointer type but carries an offset into the struct
// here, hence the cast.
#define GIVEN(f) reinterpret_cast<int *>(KWO_KW_OFFSETOF2(DocKw, f))
// The third value of an entry is a mask matched against the mask passed to KWO_KWProcessByOffset.
// INIT and LOAD pass 1 and SETPROPERTY passes 2, so the destruction policy with mask 3 is open to
// all three, while the entries with mask 1 are refused by SETPROPERTY.
KWO_KWDEF doc_kw[] = {
    {"EXCLUDE_IGNORABLE_WHITESPACE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DocKw, exclude_ws)},
    {"EXPAND_ENTITY_REFERENCES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DocKw, expand)},
    {"FILENAME", 0, 1, KWO_KWF_INPUT_VAR, GIVEN(filename_there), KWO_KW_OFFSETOF2(DocKw, filename)},
    {"MSG_ERROR", 0, 1, KWO_KWF_INPUT_VAR, GIVEN(msg_error_there), KWO_KW_OFFSETOF2(DocKw, msg_error)},
    {"MSG_FATAL", 0, 1, KWO_KWF_INPUT_VAR, GIVEN(msg_fatal_there), KWO_KW_OFFSETOF2(DocKw, msg_fatal)},
    {"MSG_WARNING", 0, 1, KWO_KWF_INPUT_VAR, GIVEN(msg_warning_there), KWO_KW_OFFSETOF2(DocKw, msg_warning)},
    {"NODE_DESTRUCTION_POLICY", TYP_LONG, 3, 0, GIVEN(policy_there), KWO_KW_OFFSETOF2(DocKw, policy)},
    {"QUIET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DocKw, quiet)},
    {"SCHEMA_CHECKING", TYP_LONG, 1, 0, GIVEN(schema_there), KWO_KW_OFFSETOF2(DocKw, schema)},
    {"STRING", 0, 1, KWO_KWF_INPUT_VAR, GIVEN(string_there), KWO_KW_OFFSETOF2(DocKw, string)},
    {"VALIDATION_MODE", TYP_LONG, 1, 0, GIVEN(validation_there), KWO_KW_OFFSETOF2(DocKw, validation)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef GIVEN

// A keyword given with an undefined variable counts as not given. STRING with text and FILENAME
// with an undefined variable is therefore no conflict, and the text is parsed.
bool given(int there, KWO_VARIABLE *v) { return there && v && v->type != TYP_UNDEFINED; }

std::string exception_message(const xc::SAXException &e) { return to_utf8(e.getMessage()); }

// Parse of a document (INIT and LOAD).
void parse(KWO_HVID self, DocState &st, const DocKw &kw) {
  // All keyword values are turned into local strings before anything is discarded, so an argument
  // that cannot be converted raises its error while the current document is still whole.
  const bool has_file = given(kw.filename_there, kw.filename), has_string = given(kw.string_there, kw.string);
  std::string filename, text, err, fatal, warn;
  if (has_file) filename = scalar_text(kw.filename);
  if (has_string) text = scalar_text(kw.string);
  if (given(kw.msg_error_there, kw.msg_error)) err = scalar_text(kw.msg_error);
  if (given(kw.msg_fatal_there, kw.msg_fatal)) fatal = scalar_text(kw.msg_fatal);
  if (given(kw.msg_warning_there, kw.msg_warning)) warn = scalar_text(kw.msg_warning);
  // With no source there is nothing to do: INIT keeps the empty document it has just made, and
  // LOAD leaves the current content as it is.
  if (!has_file && !has_string) return;
  // Must come before the release below. An error procedure or a filter function that calls LOAD on
  // its own document would otherwise free the tree under the running library call.
  if (st.busy) in_use();

  // Discard the current content and every node object handed out for it.
  st.release_document();
  // The registered pointer refers to the document just freed, so it is cleared before the
  // handed-out objects are destroyed. Those include iterators and walkers; their filters go last
  // because the native traversals inside the document held plain pointers to them.
  set_native(self, NK_NODE, nullptr);
  destroy_owned(self);
  // Possible only now that release_document has deleted the parser that used these helpers.
  st.release_parse_helpers();

  st.memory = std::make_unique<FFDOMMemoryManager>();
  st.reporter = std::make_unique<FFDOMParserErrorReporter>();
  st.security = std::make_unique<xc::SecurityManager>();
  // True only for a FILENAME that is_local_name accepts. It decides both what the resolver allows
  // and whether an external DTD is loaded, so a document given as STRING is parsed with both
  // turned off.
  const bool local = has_file && is_local_name(filename);
  st.resolver = std::make_unique<LocalOnlyResolver>(local);
  st.parser = guarded([&] { return new BoundedDOMParser(nullptr, st.memory.get(), nullptr); });
  xc::XercesDOMParser *p = st.parser;
  FFDOMParserErrorReporter *rep = st.reporter.get();
  guarded([&] {
    p->setErrorHandler(rep);
    rep->resetErrors();
    // This option and the next are the reverse of the keywords. The library asks whether to create
    // entity reference nodes, so EXPAND_ENTITY_REFERENCES=0 passes true; it asks whether to keep
    // ignorable whitespace, so EXCLUDE_IGNORABLE_WHITESPACE=1 passes false.
    p->setCreateEntityReferenceNodes(kw.expand == 0);
    p->setIncludeIgnorableWhitespace(kw.exclude_ws == 0);
    // An absent SCHEMA_CHECKING counts as 1. A value of 0 turns off namespaces along with schemas,
    // 1 turns both on, and 2 adds full checking of the schema itself. Another nonzero value, such
    // as 3, acts like 1.
    const KWO_LONG schema = kw.schema_there ? kw.schema : 1;
    p->setDoNamespaces(schema != 0);
    p->setDoSchema(schema != 0);
    p->setValidationSchemaFullChecking(schema == 2);
    // An absent VALIDATION_MODE counts as 1, which is automatic validation. 0 means never, 2 means
    // always, and any other value, for example 5, falls through to automatic.
    const KWO_LONG validation = kw.validation_there ? kw.validation : 1;
    p->setValidationScheme(validation == 0   ? xc::AbstractDOMParser::Val_Never
                           : validation == 2 ? xc::AbstractDOMParser::Val_Always
                                             : xc::AbstractDOMParser::Val_Auto);
    p->setSecurityManager(st.security.get());
    p->setXMLEntityResolver(st.resolver.get());
    p->setDisableDefaultEntityResolution(true);
    p->setLoadExternalDTD(local);  // nothing outside a local file is read
    return 0;
  });
  rep->print = kw.quiet == 0;
  rep->error_proc = err;
  rep->fatal_proc = fatal;
  rep->warning_proc = warn;
  // Publishes the new parser and helpers before language code can run in an error procedure. It is
  // repeated after a successful parse, when the finished document exists to be registered.
  mirror_doc(self, st);

  bool threw = false;
  {
    // The two guards cover different calls: the shield makes OBJ_DESTROY pass the document by, and
    // the busy count makes a direct LOAD, INIT or CLEANUP raise an error. Both end with this
    // block, before the failure handling below starts to destroy objects.
    Shield shield{self};
    BusyScope busy(&st);
    // Notes the failure in every case but prints only when no language error is held. With one
    // held, the exception is the reporter's own "parse stopped" and the real error is raised at
    // the end. The message returns, so the cleanup below still runs.
    auto report = [&](const std::string &m) {
      threw = true;
      if (!rep->pending.error) KWO_MessageFromBlock(g_block, M_XML_PARSEREXCEPTION, MSG_RET, m.c_str());
    };
    // Every exception ends here and becomes a message. OutOfMemoryException needs a branch of its
    // own because it is derived from none of the other library exception classes caught here.
    try {
      if (has_file) {
        XString name = to_x(filename);
        p->parse(name.c_str());
      } else {
        // The length comes from strlen, so parsing ends at the first NUL in the text. The false
        // argument leaves the buffer with the local string, which therefore has to live until
        // parse returns.
        xc::MemBufInputSource src(reinterpret_cast<const XMLByte *>(text.c_str()), std::strlen(text.c_str()),
                                  u"KWO STRING", false, st.memory.get());
        p->parse(src);
      }
    } catch (const xc::SAXException &e) {
      report(exception_message(e));
    } catch (const xc::XMLException &e) {
      report(xml_exception_text(e));
    } catch (const xc::DOMException &e) {
      // DOM exceptions may carry only a code, so the text is loaded from the library's messages.
      // The limit of 1023 leaves room for the terminator, and the zero in the first place gives an
      // empty text if nothing is loaded.
      XMLCh buf[1024];
      buf[0] = 0;
      xc::DOMImplementation::loadDOMExceptionMsg(e.code, buf, 1023);
      report(to_utf8(buf));
    } catch (const xc::OutOfMemoryException &) {
      report("Out of memory.");
    } catch (...) {
      report("Unexpected exception during parsing.");
    }
  }
  // Language code may have removed the document object during the parse. Then there is no object
  // left to fill or reset, and the state is not touched any more.
  if (!exists(self)) return;
  // Success takes all three conditions. A document that breaks its schema, for instance, is built
  // to the end without an exception, but error_seen is set, so the tree is thrown away and LOAD
  // fails.
  if (!threw && !rep->error_seen && !rep->pending.error) {
    mirror_doc(self, st);
    return;
  }
  // A failed parse leaves an empty document; node objects an error
  // procedure got from the partial one go with it.
  destroy_owned(self);
  // Frees the failed parser and its partial tree. The reporter is not freed with them, as
  // release_document leaves the helpers alone, so rep can still be read below.
  empty_document(self, st);
  mirror_doc(self, st);
  // A language error from a user's procedure takes precedence. The general message for a bad parse
  // is reached only when none is held.
  rep->pending.rethrow();
  KWO_MessageFromBlock(g_block, M_XML_BADPARSE, MSG_LONGJMP);
}

// ---- document methods

KWO_HVID self_id(KWO_VARIABLE **argv) { return obj_id(argv[0]); }
// The id is stored in the object and can outlive the document it names. Callers that need a live
// document test it with exists first, as node_owner_document does.
KWO_HVID doc_id_of(KWO_VARIABLE *self) { return *dom_fields(self).document; }

KWO_VARIABLE *doc_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, doc_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (given(kw.filename_there, kw.filename) && given(kw.string_there, kw.string))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_HVID self = self_id(argv);
  // INIT called again on a live document starts it afresh, as LOAD does.
  if (auto it = g_docs.find(self); it != g_docs.end()) {
    // Checked before anything is destroyed, so a refused INIT leaves the running parse or
    // traversal its document.
    if (it->second->busy) in_use();
    destroy_owned(self);
    g_docs.erase(self);
  }
  dom_init_fields(self);
  *dom_fields(self).document = self;
  auto st = std::make_unique<DocState>();
  // The "LS" feature asks for an implementation that can load and save. doc_save depends on this
  // when it casts the implementation to DOMImplementationLS.
  st->impl = xc::DOMImplementationRegistry::getDOMImplementation(u"LS");
  // A result of 0 tells the core that INIT failed. The state has not been entered in g_docs yet,
  // so it is freed here with nothing to undo.
  if (!st->impl) return KWO_GettmpLong(0);
  // Stays valid after the move below, since only the owning pointer moves and not the state it
  // points to.
  DocState &ref = *st;
  g_docs[self] = std::move(st);
  try {
    // Made before the parse so that an INIT without FILENAME or STRING gives a usable document,
    // ready for the create methods.
    empty_document(self, ref);
  } catch (...) {
    g_docs.erase(self);
    throw;
  }
  // A failed INIT frees the object without its CLEANUP: release here.
  try {
    parse(self, ref, kw);
  } catch (...) {
    // Erasing the record frees the native document, so the pointer registered for the object by
    // mirror_doc has to be dropped as well.
    g_docs.erase(self);
    forget_native(self);
    throw;
  }
  // Values other than 0 and 1 are passed over without a message, and the policy keeps the value it
  // had. This comes after the parse, so a failed INIT does not reach it.
  if (kw.policy_there && (kw.policy == 0 || kw.policy == 1))
    *doc_part(self).field<KWO_INT>("NODE_DESTRUCTION_POLICY") = static_cast<KWO_INT>(kw.policy);
  return KWO_GettmpLong(1);
}

void doc_load(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, doc_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (given(kw.filename_there, kw.filename) && given(kw.string_there, kw.string))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_HVID self = self_id(argv);
  // doc_state raises an error for an object without a record, so LOAD works only after a
  // successful INIT.
  parse(self, doc_state(self), kw);
}

void doc_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HVID self = self_id(argv);
  auto it = g_docs.find(self);
  // A missing record is normal here, for example after a session reset. The object's own cleanup
  // below still has to run.
  if (it != g_docs.end()) {
    if (it->second->busy) in_use();
    // The state is taken out of the map before it is destroyed, so that a lookup made during the
    // destruction finds no half-freed record. The native document is gone before the object's
    // general cleanup starts.
    std::unique_ptr<DocState> st = std::move(it->second);
    g_docs.erase(it);
    st.reset();
  }
  dom_object_cleanup(self);
}

void doc_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  DocKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, doc_kw, nullptr, 2, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (kw.policy_there && (kw.policy == 0 || kw.policy == 1))
    *doc_part(self_id(argv)).field<KWO_INT>("NODE_DESTRUCTION_POLICY") = static_cast<KWO_INT>(kw.policy);
}

struct GetPropKw {
  int kw_free;
  // Stays null when the caller did not ask for the property, which doc_getproperty tests before it
  // copies.
  KWO_VARIABLE *policy;
};
KWO_KWDEF doc_getprop_kw[] = {{"NODE_DESTRUCTION_POLICY", TYP_UNDEFINED, 4, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr,
                               KWO_KW_OFFSETOF2(GetPropKw, policy)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};

void doc_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetPropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, doc_getprop_kw, nullptr, 4, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (kw.policy) KWO_VarCopy(KWO_GettmpInt(*doc_part(self_id(argv)).field<KWO_INT>("NODE_DESTRUCTION_POLICY")), kw.policy);
}

// ---- SAVE

struct SaveKw {
  // FILENAME is read as input, while STRING names the variable that receives the text. That is why
  // doc_save treats the two differently when it asks whether they were given.
  int kw_free;
  int encoding_there;
  KWO_VARIABLE *encoding;
  KWO_LONG expand;
  int filename_there;
  KWO_VARIABLE *filename;
  KWO_LONG pretty;
  int string_there;
  KWO_VARIABLE *string;
};
KWO_KWDEF save_kw[] = {
    {"ENCODING", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(SaveKw, encoding_there)),
     KWO_KW_OFFSETOF2(SaveKw, encoding)},
    {"EXPAND_ENTITY_REFERENCES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(SaveKw, expand)},
    {"FILENAME", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(SaveKw, filename_there)),
     KWO_KW_OFFSETOF2(SaveKw, filename)},
    {"PRETTY_PRINT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(SaveKw, pretty)},
    {"STRING", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(SaveKw, string_there)),
     KWO_KW_OFFSETOF2(SaveKw, string)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void doc_save(int argc, KWO_VARIABLE *argv[], char *argk) {
  SaveKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, save_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // STRING is not put through given, because an undefined variable is a perfectly good place to
  // receive the output. Requiring a defined one would turn SAVE into a silent no-op for a fresh
  // variable.
  const bool has_file = given(kw.filename_there, kw.filename), has_string = kw.string_there && kw.string;
  if (has_file && has_string) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (!has_file && !has_string) return;
  KWO_HVID self = self_id(argv);
  DocState &st = doc_state(self);
  std::string encoding;
  const bool has_encoding = given(kw.encoding_there, kw.encoding);
  if (has_encoding) encoding = scalar_text(kw.encoding);
  std::unique_ptr<xc::XMLFormatTarget> target;
  std::string name;
  if (has_file) {
    name = scalar_text(kw.filename);
    // An empty file name ends SAVE without a file and without an error.
    if (name.empty()) return;
    char dir[1025];
    KWO_FilePathDirname(0, 1, name.c_str(), dir);
    // An existing file must itself be writable, a new one need not exist, and in both cases the
    // directory must be writable. When the name has no directory part and the result is empty, the
    // current directory is tested.
    const bool writable = (!KWO_FileOpExists(name.c_str()) || access(name.c_str(), W_OK) == 0) &&
                          KWO_FileOpIsWritableDir(dir[0] ? dir : ".");
    if (!writable) KWO_MessageFromBlock(g_block, M_XMLDOM_SAVEFILE, MSG_LONGJMP, name.c_str());
    // Any failure to open the file ends in the same message as the test above. The message is
    // raised after the handler has finished, not from inside it.
    try {
      XString x = to_x(name);
      target = std::make_unique<xc::LocalFileFormatTarget>(x.c_str());
    } catch (...) {
      target.reset();
    }
    if (!target) KWO_MessageFromBlock(g_block, M_XMLDOM_SAVEFILE, MSG_LONGJMP, name.c_str());
  } else {
    // The output variable is checked before the document is serialized, so an unsuitable one
    // raises its error first.
    KWO_VarEnsureSimple(kw.string);
    // 1023 is only the starting capacity; the buffer grows as the serializer writes.
    target = std::make_unique<xc::MemBufFormatTarget>(1023);
  }
  // The serializer walks the tree recursively.
  if (st.document()) check_depth(element_height(st.document()));
  bool ok = guarded([&] {
    auto *ls = static_cast<xc::DOMImplementationLS *>(st.impl);
    // Releases the output and the serializer even when a setting or the write throws. The target
    // is not theirs: it stays with the unique_ptr outside, which is why its bytes can still be
    // read after this block.
    struct Release {
      xc::DOMLSSerializer *s = nullptr;
      xc::DOMLSOutput *o = nullptr;
      ~Release() {
        if (o) o->release();
        if (s) s->release();
      }
    } r;
    r.s = ls->createLSSerializer(xc::XMLPlatformUtils::fgMemoryManager);
    r.o = ls->createLSOutput(xc::XMLPlatformUtils::fgMemoryManager);
    r.o->setByteStream(target.get());
    xc::DOMConfiguration *cfg = r.s->getDomConfig();
    cfg->setParameter(xc::XMLUni::fgDOMWRTFormatPrettyPrint, kw.pretty != 0);
    // The library's setting keeps entity references as they are, the reverse of the keyword, so
    // EXPAND_ENTITY_REFERENCES=0 passes true.
    cfg->setParameter(xc::XMLUni::fgDOMWRTEntities, kw.expand == 0);
    XString enc = to_x(encoding);
    // Without ENCODING nothing is set and the choice is left to the library.
    if (has_encoding) r.o->setEncoding(enc.c_str());
    // The result can be false without any exception, so it is kept in ok and turned into an error
    // after the target is closed.
    return r.s->write(st.document(), r.o);
  });
  if (has_string && ok) {
    auto *mem = static_cast<xc::MemBufFormatTarget *>(target.get());
    // Exactly the bytes written, in the output encoding (NUL bytes of a
    // UTF-16 encoding included).
    const auto n = static_cast<KWO_MEMINT>(mem->getLen());
    KWO_VARIABLE *t = KWO_StrToSTRING("");
    // With no bytes the temporary stays the empty string and no memory is taken. Otherwise the
    // string is given room for n bytes and filled by length, as strlen would stop at the first
    // NUL.
    if (n > 0) {
      KWO_StrEnsureLength(&t->value.str, n);
      t->flags |= VAR_DYNAMIC;  // the variable owns the text
      std::memcpy(t->value.str.s, mem->getRawBuffer(), static_cast<size_t>(n));
    }
    KWO_VarCopy(t, kw.string);
  }
  // Closes the file before an error message leaves this function. The copy above has to come
  // first, since mem points at the buffer freed here.
  target.reset();
  if (!ok) {
    if (has_file) KWO_MessageFromBlock(g_block, M_XMLDOM_SAVEFILE, MSG_LONGJMP, name.c_str());
    KWO_MessageFromBlock(g_block, M_XML_FATAL, MSG_LONGJMP, "The document could not be serialized.");
  }
}

// ---- factories

xc::DOMDocument *doc_of(KWO_VARIABLE *self) { return doc_state(obj_id(self)).document(); }

// Shared path of the document's factories and getters: find the native document, run the call
// under guarded, and wrap the result in an object owned by the document object. The null class
// leaves the choice of class to hand_out. The explicit DOMNode return type lets calls that return
// different node classes share one form. A getter such as doc_get_doctype can deliver null here,
// when the document has no DOCTYPE.
template <class F>
KWO_VARIABLE *create(KWO_VARIABLE **argv, F &&make) {
  KWO_HVID self = self_id(argv);
  xc::DOMDocument *d = doc_of(argv[0]);
  xc::DOMNode *n = guarded([&]() -> xc::DOMNode * { return make(d); });
  return hand_out(n, nullptr, self, self);
}

// The argument is converted into a local first, so the text the library gets a pointer to lives
// until create has returned. A new node has no parent; it enters the tree only through a call such
// as APPENDCHILD.
#define CREATE1(fn, call)                                                   \
  KWO_VARIABLE *fn(int, KWO_VARIABLE *argv[], char *) {                     \
    XString a = to_x(text_arg(argv[1]));                                    \
    return create(argv, [&](xc::DOMDocument *d) { return d->call(a.c_str()); }); \
  }
CREATE1(doc_create_attribute, createAttribute)
CREATE1(doc_create_cdata, createCDATASection)
CREATE1(doc_create_comment, createComment)
CREATE1(doc_create_element, createElement)
CREATE1(doc_create_entityref, createEntityReference)
CREATE1(doc_create_text, createTextNode)
#undef CREATE1

KWO_VARIABLE *doc_create_fragment(int, KWO_VARIABLE *argv[], char *) {
  return create(argv, [&](xc::DOMDocument *d) { return d->createDocumentFragment(); });
}

KWO_VARIABLE *doc_create_pi(int, KWO_VARIABLE *argv[], char *) {
  XString t = to_x(text_arg(argv[1])), v = to_x(text_arg(argv[2]));
  return create(argv, [&](xc::DOMDocument *d) { return d->createProcessingInstruction(t.c_str(), v.c_str()); });
}

KWO_VARIABLE *doc_get_doctype(int, KWO_VARIABLE *argv[], char *) {
  return create(argv, [&](xc::DOMDocument *d) { return d->getDoctype(); });
}

KWO_VARIABLE *doc_get_document_element(int, KWO_VARIABLE *argv[], char *) {
  return create(argv, [&](xc::DOMDocument *d) { return d->getDocumentElement(); });
}

KWO_VARIABLE *doc_get_elements_by_tag_name(int, KWO_VARIABLE *argv[], char *) {
  KWO_HVID self = self_id(argv);
  XString a = to_x(text_arg(argv[1]));
  xc::DOMDocument *d = doc_of(argv[0]);
  // The list is live, as DOM requires: it belongs to the native document and follows later changes
  // of the tree, so its length can differ from one call to the next.
  xc::DOMNodeList *l = guarded([&] { return d->getElementsByTagName(a.c_str()); });
  return hand_out_native(l, NK_LIST, "KWOFFXMLDOMNODELIST", self, self);
}

// Gives a null object reference for any document.
KWO_VARIABLE *doc_get_implementation(int, KWO_VARIABLE *[], char *) { return KWO_GettmpObjRef(0); }

// ---- traversals and node filters

class FFDOMNodeFilter : public xc::DOMNodeFilter {
 public:
  FFDOMNodeFilter(std::string name, KWO_HVID userdata, KWO_HVID doc)
      : name_(std::move(name)), userdata_(userdata), doc_(doc) {}
  // The filter owns the heap variable with the user data, so it is deleted along with the filter.
  // The lookup covers the case that the variable was freed by other code in the meantime.
  ~FFDOMNodeFilter() override {
    if (userdata_ && KWO_HeapVarHashFind(userdata_)) KWO_HeapVarDelete(userdata_, nullptr, 0);
  }
  // After a session reset the user data went with every other heap
  // variable; its id must not be freed again.
  void forget_userdata() { userdata_ = 0; }
  KWO_HVID document() const { return doc_; }
  FilterAction acceptNode(const xc::DOMNode *node) const override {
    // After an error the remaining nodes of the step are rejected without calling the function
    // again. The library thus finishes its step in the normal way, and traversal_step raises the
    // held error.
    if (pending.error) return FILTER_REJECT;
    try {
      ++busy;
      // Lowers the count on both ways out, a result or an exception. While it is above zero
      // drop_filter must not free this object, since the library is still running inside it.
      struct Done {
        int &b;
        ~Done() { --b; }
      } done{busy};
      return call(const_cast<xc::DOMNode *>(node));
    } catch (...) {
      pending.error = std::current_exception();
      return FILTER_REJECT;
    }
  }
  mutable Pending pending;
  mutable int busy = 0;  // inside acceptNode

 private:
  FilterAction call(xc::DOMNode *node) const {
    // The document node is passed as the existing document object. Any other node gets an object
    // made for this one call and destroyed after it, so a filter function that stores its argument
    // is left with a dead reference.
    const bool is_doc = node->getNodeType() == xc::DOMNode::DOCUMENT_NODE;
    KWO_HVID obj = doc_;
    if (!is_doc) {
      KWO_VARIABLE *t = nullptr;
      obj = new_object(class_for_type(node->getNodeType()), &t);
      KWO_Deltmp(t);
      // If no object can be made for the node, it is accepted without asking the function.
      if (!obj) return FILTER_ACCEPT;
      set_native(obj, NK_NODE, node);
      *dom_fields(obj).document = doc_;
    }
    struct Call {
      KWO_HVID obj;
      bool is_doc;
      KWO_VARIABLE *v[2] = {};
      KWO_VARIABLE *result = nullptr;
      ~Call() {
        for (KWO_VARIABLE *t : v)
          if (t) KWO_Deltmp(t);
        // Only a temporary result is freed; a result that is not a temporary belongs to someone
        // else.
        if (result && (result->flags & VAR_TEMPORARY)) KWO_Deltmp(result);
        if (!is_doc) destroy(obj);
      }
    } c{obj, is_doc};
    Shield shield{is_doc ? doc_ : 0};
    c.v[0] = objref_tmp(obj);
    int argc = 1;
    // Looked up for each call, since the filter function itself may free the variable. When it is
    // gone, the function is called with the node alone and without the keyword.
    KWO_HEAPVAR *ud = userdata_ ? KWO_HeapVarHashFind(userdata_) : nullptr;
    if (ud) {
      c.v[1] = KWO_Gettmp();
      // The function receives a copy, so assigning to its keyword does not change the value stored
      // for the next call.
      KWO_VarCopy(&ud->value, c.v[1]);
      argc = 2;
    }
    static char kUserdata[] = "\0USERDATA";
    KWO_CALL_RECORD rec{};
    rec.is_function = 1;
    rec.argc = argc;
    rec.name = KWO_IdentHash(name_.c_str(), static_cast<int>(name_.size()), KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    rec.argv = c.v;
    rec.argk = ud ? kUserdata : nullptr;
    KWO_InterpCallFromSysproc(&rec);
    // Handed to the guard before the conversion below, so the result is freed even if it cannot be
    // converted to a number.
    c.result = rec.result;
    // No result counts as 1. 2 rejects the node and 3 skips it; every other number, 0 included,
    // accepts it. In a tree walker a rejected node takes its subtree with it, while the children
    // of a skipped one are still visited.
    KWO_LONG r = rec.result ? long_arg(rec.result) : 1;
    return r == 2 ? FILTER_REJECT : r == 3 ? FILTER_SKIP : FILTER_ACCEPT;
  }
  std::string name_;
  KWO_HVID userdata_;
  KWO_HVID doc_;
};

// Keyed by the id of the iterator or walker object, not of the document. The native traversal
// holds a plain pointer to the filter, so an entry has to last as long as steps can run.
std::unordered_map<KWO_HVID, std::unique_ptr<FFDOMNodeFilter>> g_filters;
// Filters whose traversal went while the filter was running: freed once
// the step that runs them has returned.
std::vector<std::unique_ptr<FFDOMNodeFilter>> g_filter_graveyard;

void drop_filter(KWO_HVID id) {
  auto it = g_filters.find(id);
  if (it == g_filters.end()) return;
  // A filter function may clean up its own traversal while it runs. The filter is then moved aside
  // and the emptied entry erased, because freeing it here would destroy the object whose method is
  // still on the stack.
  if (it->second->busy) g_filter_graveyard.push_back(std::move(it->second));
  g_filters.erase(it);
}

struct TraversalKw {
  int kw_free;
  KWO_LONG expansion;
  int filter_there;
  KWO_STRING filter;
  int userdata_there;
  KWO_VARIABLE *userdata;
  int what_there;
  KWO_ULONG what;
};
KWO_KWDEF traversal_kw[] = {
    {"ENTITY_REFERENCE_EXPANSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(TraversalKw, expansion)},
    {"FILTER_NAME", TYP_STRING, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(TraversalKw, filter_there)),
     KWO_KW_OFFSETOF2(TraversalKw, filter)},
    {"FILTER_USERDATA", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(TraversalKw, userdata_there)),
     KWO_KW_OFFSETOF2(TraversalKw, userdata)},
    {"WHAT_TO_SHOW", TYP_ULONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(TraversalKw, what_there)),
     KWO_KW_OFFSETOF2(TraversalKw, what)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The tag that holds the id of the node object returned by the last step. It lets the next step or
// the cleanup destroy that object.
const char *current_tag(bool walker) {
  return walker ? "_KWOFFXMLDOMTREEWALKERCURRENTNODE" : "_KWOFFXMLDOMNODEITERATORCURRENTNODE";
}
const char *traversal_class(bool walker) { return walker ? "KWOFFXMLDOMTREEWALKER" : "KWOFFXMLDOMNODEITERATOR"; }
kwo_module::ClassPart traversal_part(KWO_HVID id, bool walker) {
  const char *cls = traversal_class(walker);
  return kwo_module::ClassPart(class_def(cls), cls, KWO_ObjGetInstanceData(nullptr, id, cls, 1));
}

// The id of a node argument. A null or dead reference and an object of a
// class outside the DOM are refused by the core's own object checks.
KWO_HVID arg_node_id(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  KWO_HVID id = obj_id(v);
  KWO_ObjGetInstanceData(v, 0, "KWOFFXMLDOMOBJECT", 1);
  return id;
}

// A traversal walks only nodes of its own document: the objects it hands
// out carry that document's id.
void require_document(const xc::DOMNode *n, const xc::DOMDocument *d) {
  // The library returns a null owner document for a document node, so such a node stands for
  // itself. Without this, using the document as the root of its own traversal would be refused.
  const xc::DOMNode *owner = n->getNodeType() == xc::DOMNode::DOCUMENT_NODE ? n : n->getOwnerDocument();
  if (owner != static_cast<const xc::DOMNode *>(d)) {
    dom_error(xc::DOMException::WRONG_DOCUMENT_ERR);
  }
}

KWO_VARIABLE *create_traversal(int argc, KWO_VARIABLE *argv[], char *argk, bool walker) {
  TraversalKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, traversal_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_HVID self = self_id(argv);
  xc::DOMDocument *d = doc_of(argv[0]);
  KWO_VARIABLE *root_arg = argv[1];
  if (root_arg->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(root_arg, MSG_LONGJMP);
  if (root_arg->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(root_arg, MSG_LONGJMP);
  // A null reference is allowed and means the whole document. Any other reference has to be a live
  // DOM object.
  if (root_arg->value.hvid) arg_node_id(root_arg);
  xc::DOMNode *root = root_arg->value.hvid ? node_of(root_arg) : d;
  require_document(root, d);
  std::unique_ptr<FFDOMNodeFilter> filter;
  if (kw.filter_there && kw.filter.slen > 0) {
    KWO_HVID ud = 0;
    // User data is stored only when a filter is named; FILTER_USERDATA on its own has no effect.
    // The new heap variable belongs to the filter from the next statement on.
    if (given(kw.userdata_there, kw.userdata))
      ud = KWO_HeapVarNew(TYP_POINTER, kw.userdata, KWO_HVNEW_EXEMPT, MSG_LONGJMP)->id;
    filter = std::make_unique<FFDOMNodeFilter>(std::string(kw.filter.s, static_cast<size_t>(kw.filter.slen)), ud, self);
  }
  // Without the keyword every node type is shown. A given mask is cut to its low 12 bits, one for
  // each of the 12 DOM node types: 0x1005 becomes 0x005, which shows elements and text.
  const KWO_ULONG what = kw.what_there ? (kw.what & 0xFFF) : 0xFFFF;
  const bool expand = kw.expansion != 0;
  // The pointer loses its type here, so the steps must cast it back to exactly DOMTreeWalker or
  // DOMNodeIterator according to the walker flag. If the library refuses, the local unique_ptr
  // frees the filter and its user data.
  void *native = guarded([&]() -> void * {
    if (walker) return d->createTreeWalker(root, what, filter.get(), expand);
    return d->createNodeIterator(root, what, filter.get(), expand);
  });
  KWO_VARIABLE *t = nullptr;
  KWO_HVID id = new_object(traversal_class(walker), &t);
  if (!id) return t;
  // Makes the document the owner, so that a LOAD or the end of the document destroys the traversal
  // object too. The returned container id is kept for traversal_cleanup, which takes the object
  // off the list again.
  KWO_HVID c = add_owned(self, id);
  set_native(id, walker ? NK_WALKER : NK_ITERATOR, native);
  DomFields f = dom_fields(id);
  *f.document = self;
  *f.owner = c;
  *traversal_part(id, walker).field<KWO_LONG64>("_KWOFFXMLDOMNODEFILTER") = ptr_value(filter.get());
  // Comes after the tag has been written, as the move leaves the local pointer null. The filter
  // itself does not move, so the address given to the library stays right.
  if (filter) g_filters[id] = std::move(filter);
  return t;
}

KWO_VARIABLE *doc_create_iterator(int argc, KWO_VARIABLE *argv[], char *argk) {
  return create_traversal(argc, argv, argk, false);
}
KWO_VARIABLE *doc_create_walker(int argc, KWO_VARIABLE *argv[], char *argk) {
  return create_traversal(argc, argv, argk, true);
}

// One traversal step (node iterators and tree walkers).
template <class Step>
KWO_VARIABLE *traversal_step(KWO_VARIABLE *self_var, bool walker, Step &&step) {
  // One step runs in a fixed order: the library call under shield and busy count, the release of
  // filters set aside, the raising of a held error, the check that both objects still exist, the
  // destruction of the previous node object, and then the new one. An error or a lost object thus
  // ends the step before anything is handed out.
  KWO_HVID self = obj_id(self_var);
  KWO_HVID doc = *dom_fields(self).document;
  // The native traversal went with its document, so a step then gives a null reference and does
  // not touch the native pointer.
  if (!exists(doc)) return KWO_GettmpObjRef(0);
  void *native = native_of(self_var, walker ? NK_WALKER : NK_ITERATOR);
  auto fit = g_filters.find(self);
  FFDOMNodeFilter *filter = fit == g_filters.end() ? nullptr : fit->second.get();
  xc::DOMNode *n;
  Pending failed;
  {
    auto dit = g_docs.find(doc);
    BusyScope busy(dit == g_docs.end() ? nullptr : dit->second.get());
    Shield shield{self, doc};
    // The filter may end its own traversal (an explicit CLEANUP): it is
    // then kept until here.
    n = guarded([&] { return step(native); });
    // The error is taken out of the filter, which leaves it ready for the next step. Left in
    // place, it would make acceptNode reject every node from then on.
    if (filter) std::swap(failed.error, filter->pending.error);
  }
  // Steps nest when a filter function steps another traversal. The inner step passes here while
  // the outer filter is still running, so only filters with a count of 0 are freed.
  std::erase_if(g_filter_graveyard, [](const std::unique_ptr<FFDOMNodeFilter> &f) { return f->busy == 0; });
  failed.rethrow();
  if (!exists(self) || !exists(doc)) return KWO_GettmpObjRef(0);
  KWO_ULONG *cur = traversal_part(self, walker).field<KWO_ULONG>(current_tag(walker));
  // The object from the previous step is destroyed even when this step finds nothing. After
  // NEXTNODE has returned A and then B, the reference to A is dead; a caller must be done with a
  // node before stepping on. The document object is left alone.
  if (*cur && *cur != doc) {
    // The tag is cleared before the object is destroyed, so it does not name a dead object in the
    // meantime.
    KWO_HVID old = *cur;
    *cur = 0;
    destroy(old);
  }
  if (!n) return KWO_GettmpObjRef(0);
  // The document has its own object already. It is returned without being noted in the tag, as a
  // later step would have to leave it alone anyway.
  if (n->getNodeType() == xc::DOMNode::DOCUMENT_NODE) return objref_tmp(doc);
  KWO_VARIABLE *t = nullptr;
  KWO_HVID id = new_object(class_for_type(n->getNodeType()), &t);
  if (!id) return t;
  // The object gets a document but no owner. The traversal's tag, written below, is what ties its
  // life to the traversal.
  set_native(id, NK_NODE, n);
  *dom_fields(id).document = doc;
  *traversal_part(self, walker).field<KWO_ULONG>(current_tag(walker)) = id;
  return t;
}

// The cast from void has to name the very type create_traversal stored, and the false argument has
// to agree with it, since both the native kind and the tag names follow from that flag.
#define ITER_STEP(fn, call)                                                                                  \
  KWO_VARIABLE *fn(int, KWO_VARIABLE *argv[], char *) {                                                     \
    return traversal_step(argv[0], false, [](void *p) { return static_cast<xc::DOMNodeIterator *>(p)->call(); }); \
  }
ITER_STEP(iter_next, nextNode)
ITER_STEP(iter_previous, previousNode)
#undef ITER_STEP

#define WALK_STEP(fn, call)                                                                                \
  KWO_VARIABLE *fn(int, KWO_VARIABLE *argv[], char *) {                                                   \
    return traversal_step(argv[0], true, [](void *p) { return static_cast<xc::DOMTreeWalker *>(p)->call(); }); \
  }
WALK_STEP(walk_current, getCurrentNode)
WALK_STEP(walk_parent, parentNode)
WALK_STEP(walk_first_child, firstChild)
WALK_STEP(walk_last_child, lastChild)
WALK_STEP(walk_previous_sibling, previousSibling)
WALK_STEP(walk_next_sibling, nextSibling)
WALK_STEP(walk_previous, previousNode)
WALK_STEP(walk_next, nextNode)
#undef WALK_STEP

void walk_set_current(int, KWO_VARIABLE *argv[], char *) {
  auto *w = static_cast<xc::DOMTreeWalker *>(native_of(argv[0], NK_WALKER));
  KWO_VARIABLE *a = argv[1];
  arg_node_id(a);
  xc::DOMNode *n = node_of(a);
  // The walker hands out nodes under its own document's id, so a node of another document is
  // refused before it becomes the current one.
  require_document(n, doc_state(*dom_fields(argv[0]).document).document());
  guarded([&] {
    w->setCurrentNode(n);
    return 0;
  });
}

void traversal_cleanup(KWO_VARIABLE *self_var, bool walker) {
  KWO_HVID self = obj_id(self_var);
  // The native traversal is not released here: it belongs to the native document and goes with it.
  // Only the link from this object is cut.
  forget_native(self);
  DomFields f = dom_fields(self);
  if (*f.owner) {
    container_remove(*f.owner, self);
    *f.owner = 0;
  }
  // Frees the filter, or sets it aside when this cleanup was called from within it.
  drop_filter(self);
  kwo_module::ClassPart p = traversal_part(self, walker);
  *p.field<KWO_LONG64>("_KWOFFXMLDOMNODEFILTER") = 0;
  KWO_ULONG *cur = p.field<KWO_ULONG>(current_tag(walker));
  KWO_HVID old = *cur;
  *cur = 0;
  // The last returned node goes with its traversal. The comparison keeps the document object from
  // being destroyed should the tag name it.
  if (old && old != *f.document) destroy(old);
}
void iter_cleanup(int, KWO_VARIABLE *argv[], char *) { traversal_cleanup(argv[0], false); }
void walk_cleanup(int, KWO_VARIABLE *argv[], char *) { traversal_cleanup(argv[0], true); }

// Drops the filter record of an id whose object went without CLEANUP (a
// session reset), leaving its user data to the reset.
void forget_filter(KWO_HVID id) {
  auto it = g_filters.find(id);
  if (it == g_filters.end()) return;
  // Unlike drop_filter, this frees the filter at once and leaves the user data's heap variable
  // untouched.
  it->second->forget_userdata();
  g_filters.erase(it);
}

KWO_VARIABLE *traversal_init(KWO_VARIABLE *self_var, bool walker) {
  KWO_HVID self = obj_id(self_var);
  // An id can come into use again after a session reset. A filter left under it from the earlier
  // object would be picked up by traversal_step, so it is dropped first.
  forget_filter(self);
  dom_init_fields(self);
  *traversal_part(self, walker).field<KWO_ULONG>(current_tag(walker)) = 0;
  return KWO_GettmpLong(1);
}
KWO_VARIABLE *iter_init(int, KWO_VARIABLE *argv[], char *) { return traversal_init(argv[0], false); }
KWO_VARIABLE *walk_init(int, KWO_VARIABLE *argv[], char *) { return traversal_init(argv[0], true); }

// ---- INIT and CLEANUP of the node, list and map classes

KWO_VARIABLE *node_abstract_init(int, KWO_VARIABLE *[], char *) {
  // The message returns and the 0 makes the creation fail. Concrete node classes are not affected,
  // as dom_tables gives each of them an INIT of its own.
  KWO_MessageFromBlock(g_block, M_XMLDOM_ABSTRACTCLASS, MSG_RET);
  return KWO_GettmpLong(0);
}

KWO_VARIABLE *dom_init(int, KWO_VARIABLE *argv[], char *) {
  dom_init_fields(obj_id(argv[0]));
  return KWO_GettmpLong(1);
}

void node_cleanup(int, KWO_VARIABLE *argv[], char *) { dom_object_cleanup(obj_id(argv[0])); }

void collection_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HVID self = obj_id(argv[0]);
  // Items are handed out with the list or map object as their owner, so they are destroyed with it
  // here. Taking the collection off its own owner's list first keeps that owner from holding a
  // dead id.
  forget_native(self);
  DomFields f = dom_fields(self);
  if (*f.owner) {
    container_remove(*f.owner, self);
    *f.owner = 0;
  }
  destroy_owned(self);
}

// ---- KWOFFXMLDOMNODE

// A node handed out with self as owner and self's document.
KWO_VARIABLE *hand_out_from(KWO_VARIABLE *self, xc::DOMNode *n, const char *cls = nullptr) {
  // The owner is the object the method was called on. A node reached through another node's object
  // is therefore tied to that object and not directly to the document.
  return hand_out(n, cls, obj_id(self), doc_id_of(self));
}

template <class F>
KWO_VARIABLE *node_result(KWO_VARIABLE **argv, F &&f) {
  xc::DOMNode *n = node_of(argv[0]);
  return hand_out_from(argv[0], guarded([&]() -> xc::DOMNode * { return f(n); }));
}

// The library refuses an ancestor of the parent as its new child but not
// the parent itself, which would become its own parent and leave the tree.
void refuse_cycle(const xc::DOMNode *parent, const xc::DOMNode *child) {
  // Walks from the parent up to the root, with the parent itself as the first step. For parent P
  // inside G, both P and G are refused as the child, while a node elsewhere in the tree passes.
  // Callers run it before the library changes anything.
  for (const xc::DOMNode *a = parent; a; a = a->getParentNode())
    if (a == child) dom_error(xc::DOMException::HIERARCHY_REQUEST_ERR);
}

KWO_VARIABLE *node_append_child(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  KWO_HVID child = arg_node_id(argv[1]);
  xc::DOMNode *c = node_of(argv[1]);
  refuse_cycle(n, c);
  guarded([&] { return n->appendChild(c); });
  // The child's object now belongs to the object of its new parent. This runs only if the library
  // accepted the node, since guarded does not return on an error, so a refused call leaves the
  // ownership as it was. The caller gets back its own object, not a second one for the same node.
  move_object(child, obj_id(argv[0]));
  return objref_tmp(child);
}

KWO_VARIABLE *node_insert_before(int argc, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  KWO_HVID child = arg_node_id(argv[1]);
  xc::DOMNode *c = node_of(argv[1]);
  xc::DOMNode *ref = nullptr;
  if (argc > 2) {
    KWO_VARIABLE *rv = argv[2];
    if (rv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(rv, MSG_LONGJMP);
    KWO_HVID r = obj_id(rv);
    // A missing, null or dead third argument leaves ref null, for which the library adds the child
    // at the end. INSERTBEFORE then works like APPENDCHILD.
    if (r && exists(r)) {
      arg_node_id(rv);
      ref = node_of(rv);
    }
  }
  refuse_cycle(n, c);
  guarded([&] { return n->insertBefore(c, ref); });
  move_object(child, obj_id(argv[0]));
  return objref_tmp(child);
}

KWO_VARIABLE *node_remove_child(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  KWO_HVID child = arg_node_id(argv[1]);
  xc::DOMNode *c = node_of(argv[1]);
  guarded([&] { return n->removeChild(c); });
  // A removed node still lives in the native document, so its object passes to the document.
  // Otherwise destroying the former parent's object could take it along while the caller still
  // uses it.
  move_object(child, doc_id_of(argv[0]));
  return objref_tmp(child);
}

KWO_VARIABLE *node_replace_child(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  KWO_HVID new_id = arg_node_id(argv[1]), old_id = arg_node_id(argv[2]);
  xc::DOMNode *nc = node_of(argv[1]);
  xc::DOMNode *oc = node_of(argv[2]);
  refuse_cycle(n, nc);
  if (nc == oc) {
    // A child replaced by itself stays where it is (the library would take
    // it out of the tree first and then find no old child to replace).
    if (oc->getParentNode() != n) dom_error(xc::DOMException::NOT_FOUND_ERR);
    return objref_tmp(old_id);
  }
  guarded([&] { return n->replaceChild(nc, oc); });
  // The new child's object goes to the parent and the old one's to the document, as in an
  // insertion and a removal. The result is the old child, as DOM defines it.
  move_object(new_id, obj_id(argv[0]));
  move_object(old_id, doc_id_of(argv[0]));
  return objref_tmp(old_id);
}

struct CloneKw {
  int kw_free;
  KWO_LONG deep;
};
KWO_KWDEF clone_kw[] = {{"DEEP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(CloneKw, deep)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *node_clone(int argc, KWO_VARIABLE *argv[], char *argk) {
  CloneKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, clone_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  xc::DOMNode *n = node_of(argv[0]);
  // A cloned document would be a second native document that no object
  // owns; documents are copied by SAVE and LOAD instead.
  if (n->getNodeType() == xc::DOMNode::DOCUMENT_NODE) {
    dom_error(xc::DOMException::NOT_SUPPORTED_ERR);
  }
  if (kw.deep) check_depth(element_height(n));  // the library copies recursively
  // The copy has no parent in the tree, but its object is owned by the object it was cloned from.
  return hand_out_from(argv[0], guarded([&] { return n->cloneNode(kw.deep != 0); }));
}

KWO_VARIABLE *node_get_attributes(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  // The library gives null for nodes other than elements, and the null is passed on to
  // hand_out_native as it is.
  xc::DOMNamedNodeMap *m = guarded([&] { return n->getAttributes(); });
  return hand_out_native(m, NK_MAP, "KWOFFXMLDOMNAMEDNODEMAP", obj_id(argv[0]), doc_id_of(argv[0]));
}

KWO_VARIABLE *node_get_child_nodes(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  xc::DOMNodeList *l = guarded([&] { return n->getChildNodes(); });
  return hand_out_native(l, NK_LIST, "KWOFFXMLDOMNODELIST", obj_id(argv[0]), doc_id_of(argv[0]));
}

#define NODE_NAV(fn, call)                                                              \
  KWO_VARIABLE *fn(int, KWO_VARIABLE *argv[], char *) {                                 \
    return node_result(argv, [](xc::DOMNode *n) { return n->call(); });                 \
  }
NODE_NAV(node_first_child, getFirstChild)
NODE_NAV(node_last_child, getLastChild)
NODE_NAV(node_next_sibling, getNextSibling)
NODE_NAV(node_previous_sibling, getPreviousSibling)
#undef NODE_NAV

KWO_VARIABLE *node_parent(int, KWO_VARIABLE *argv[], char *) {
  xc::DOMNode *n = node_of(argv[0]);
  xc::DOMNode *p = guarded([&] { return n->getParentNode(); });
  // The document is already represented by its own object, so that one is returned. A second
  // object for the same native document would stand beside the record in g_docs.
  if (p && p->getNodeType() == xc::DOMNode::DOCUMENT_NODE) return objref_tmp(doc_id_of(argv[0]));
  return hand_out_from(argv[0], p);
}

KWO_VARIABLE *node_owner_document(int, KWO_VARIABLE *argv[], char *) {
  // A document stores its own id in this field, so the method called on a document returns that
  // document, where DOM itself would give null. If the document is gone, the result is a null
  // reference.
  KWO_HVID d = doc_id_of(argv[0]);
  return objref_tmp(exists(d) ? d : 0);
}

template <class F>
KWO_VARIABLE *node_text(KWO_VARIABLE **argv, F &&f) {
  xc::DOMNode *n = node_of(argv[0]);
  // The conversion to UTF-8 runs inside guarded too, so its exceptions are handled like those of
  // the library call. getNodeValue is null for elements, among others, so to_utf8 has to take a
  // null pointer.
  return str_tmp(guarded([&]() -> std::string { return to_utf8(f(n)); }));
}

KWO_VARIABLE *node_name(int, KWO_VARIABLE *argv[], char *) {
  return node_text(argv, [](xc::DOMNode *n) { return n->getNodeName(); });
}
KWO_VARIABLE *node_value(int, KWO_VARIABLE *argv[], char *) {
  return node_text(argv, [](xc::DOMNode *n) { return n->getNodeValue(); });
}
KWO_VARIABLE *node_type(int, KWO_VARIABLE *argv[], char *) {
  // The result is the DOM type number, for example 1 for an element, 3 for text and 9 for a
  // document.
  return KWO_GettmpInt(static_cast<KWO_INT>(node_of(argv[0])->getNodeType()));
}
KWO_VARIABLE *node_has_children(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpInt(node_of(argv[0])->hasChildNodes() ? 1 : 0);
}

// A procedure that passes one text argument to the native node.
template <class T, class F>
void set_text(KWO_VARIABLE **argv, F &&f) {
  auto *n = static_cast<T *>(node_of(argv[0]));
  XString a = to_x(text_arg(argv[1]));
  guarded([&] {
    f(n, a.c_str());
    return 0;
  });
}

void node_set_value(int, KWO_VARIABLE *argv[], char *) {
  set_text<xc::DOMNode>(argv, [](xc::DOMNode *n, const XMLCh *v) { n->setNodeValue(v); });
}

// ---- the node classes' own methods

// The native node of self as the class's interface; a node of another kind
// (an object whose node type does not fit its class) is refused.
template <class T>
T *typed(KWO_VARIABLE *self) {
  // The cast checks the real node and not the class of the language object. A null node fails it
  // as well, so the callers below can use the result without a test.
  auto *t = dynamic_cast<T *>(node_of(self));
  if (!t)
    KWO_MessageFromBlock(g_block, M_XMLDOM_EXCEPTION, MSG_LONGJMP, "NOT_SUPPORTED_ERR",
                         "The node does not support this method.");
  return t;
}

template <class T, class F>
KWO_VARIABLE *typed_text(KWO_VARIABLE **argv, F &&f) {
  T *n = typed<T>(argv[0]);
  return str_tmp(guarded([&]() -> std::string { return to_utf8(f(n)); }));
}

#define TEXT_GETTER(fn, T, call)                                                 \
  KWO_VARIABLE *fn(int, KWO_VARIABLE *argv[], char *) {                          \
    return typed_text<xc::T>(argv, [](xc::T *n) { return n->call(); });          \
  }
// The getters for DOMCharacterData serve text, CDATA sections and comments alike, since their
// library classes derive from it. One entry each in dom_tables, under the common class, is enough.
TEXT_GETTER(attr_name, DOMAttr, getName)
TEXT_GETTER(attr_value, DOMAttr, getValue)
TEXT_GETTER(chardata_data, DOMCharacterData, getData)
TEXT_GETTER(doctype_name, DOMDocumentType, getName)
TEXT_GETTER(element_tag_name, DOMElement, getTagName)
TEXT_GETTER(entity_public_id, DOMEntity, getPublicId)
TEXT_GETTER(entity_system_id, DOMEntity, getSystemId)
TEXT_GETTER(entity_notation_name, DOMEntity, getNotationName)
TEXT_GETTER(notation_public_id, DOMNotation, getPublicId)
TEXT_GETTER(notation_system_id, DOMNotation, getSystemId)
TEXT_GETTER(pi_target, DOMProcessingInstruction, getTarget)
TEXT_GETTER(pi_data, DOMProcessingInstruction, getData)
#undef TEXT_GETTER

#define TEXT_SETTER(fn, T, call)                                                     \
  void fn(int, KWO_VARIABLE *argv[], char *) {                                       \
    xc::T *n = typed<xc::T>(argv[0]);                                                \
    XString a = to_x(text_arg(argv[1]));                                             \
    guarded([&] {                                                                    \
      n->call(a.c_str());                                                            \
      return 0;                                                                      \
    });                                                                              \
  }
TEXT_SETTER(attr_set_value, DOMAttr, setValue)
TEXT_SETTER(chardata_append, DOMCharacterData, appendData)
TEXT_SETTER(chardata_set, DOMCharacterData, setData)
TEXT_SETTER(pi_set_data, DOMProcessingInstruction, setData)
TEXT_SETTER(element_remove_attribute, DOMElement, removeAttribute)
#undef TEXT_SETTER

KWO_VARIABLE *attr_specified(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpInt(typed<xc::DOMAttr>(argv[0])->getSpecified() ? 1 : 0);
}

// Offsets and counts: LONG values passed on sign-extended, so that a
// negative one reaches the library as a huge number and is refused there.
XMLSize_t size_arg(KWO_VARIABLE *v) {
  // Without the step through the 64-bit signed type the sign extension would not be spelled out.
  // With a 64-bit XMLSize_t, -1 becomes 18446744073709551615, far beyond any real length.
  return static_cast<XMLSize_t>(static_cast<KWO_LONG64>(long_arg(v)));
}

KWO_VARIABLE *chardata_length(int, KWO_VARIABLE *argv[], char *) {
  // The library counts UTF-16 units, while texts are handed to the language as UTF-8. One "é" has
  // length 1 here but takes 2 bytes in the returned string, so offsets for the methods below must
  // be counted in units and not in bytes.
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(typed<xc::DOMCharacterData>(argv[0])->getLength()));
}

KWO_VARIABLE *chardata_substring(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMCharacterData>(argv[0]);
  XMLSize_t off = size_arg(argv[1]), count = size_arg(argv[2]);
  return str_tmp(guarded([&] { return to_utf8(n->substringData(off, count)); }));
}

void chardata_insert(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMCharacterData>(argv[0]);
  XMLSize_t off = size_arg(argv[1]);
  XString a = to_x(text_arg(argv[2]));
  guarded([&] {
    n->insertData(off, a.c_str());
    return 0;
  });
}

void chardata_delete(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMCharacterData>(argv[0]);
  XMLSize_t off = size_arg(argv[1]), count = size_arg(argv[2]);
  guarded([&] {
    n->deleteData(off, count);
    return 0;
  });
}

void chardata_replace(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMCharacterData>(argv[0]);
  XMLSize_t off = size_arg(argv[1]), count = size_arg(argv[2]);
  XString a = to_x(text_arg(argv[3]));
  guarded([&] {
    n->replaceData(off, count, a.c_str());
    return 0;
  });
}

KWO_VARIABLE *text_is_ignorable(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(typed<xc::DOMText>(argv[0])->isIgnorableWhitespace() ? 1 : 0);
}

KWO_VARIABLE *text_split(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMText>(argv[0]);
  XMLSize_t off = size_arg(argv[1]);
  // The original node keeps the text before the offset, and the rest comes back as a new node
  // right after it: "Hello" split at 2 leaves "He" and returns "llo".
  return hand_out_from(argv[0], guarded([&] { return n->splitText(off); }));
}

KWO_VARIABLE *doctype_map(KWO_VARIABLE **argv, bool notations) {
  auto *n = typed<xc::DOMDocumentType>(argv[0]);
  xc::DOMNamedNodeMap *m = guarded([&] { return notations ? n->getNotations() : n->getEntities(); });
  return hand_out_native(m, NK_MAP, "KWOFFXMLDOMNAMEDNODEMAP", obj_id(argv[0]), doc_id_of(argv[0]));
}
KWO_VARIABLE *doctype_entities(int, KWO_VARIABLE *argv[], char *) { return doctype_map(argv, false); }
KWO_VARIABLE *doctype_notations(int, KWO_VARIABLE *argv[], char *) { return doctype_map(argv, true); }

KWO_VARIABLE *element_attribute(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  XString a = to_x(text_arg(argv[1]));
  // A missing attribute and one with an empty value both give an empty string. GETATTRIBUTENODE
  // can tell them apart, as it finds no node for the missing one.
  return str_tmp(guarded([&] { return to_utf8(n->getAttribute(a.c_str())); }));
}

KWO_VARIABLE *element_attribute_node(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  XString a = to_x(text_arg(argv[1]));
  return hand_out_from(argv[0], guarded([&] { return n->getAttributeNode(a.c_str()); }), "KWOFFXMLDOMATTR");
}

KWO_VARIABLE *element_by_tag_name(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  XString a = to_x(text_arg(argv[1]));
  xc::DOMNodeList *l = guarded([&] { return n->getElementsByTagName(a.c_str()); });
  return hand_out_native(l, NK_LIST, "KWOFFXMLDOMNODELIST", obj_id(argv[0]), doc_id_of(argv[0]));
}

void element_set_attribute(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  XString a = to_x(text_arg(argv[1])), v = to_x(text_arg(argv[2]));
  guarded([&] {
    n->setAttribute(a.c_str(), v.c_str());
    return 0;
  });
}

xc::DOMAttr *attr_arg(KWO_VARIABLE *v) {
  arg_node_id(v);
  auto *a = dynamic_cast<xc::DOMAttr *>(node_of(v));
  // A live DOM object that is not an attribute is refused here, before the library call, with the
  // same kind of error a misplaced child gives.
  if (!a) {
    dom_error(xc::DOMException::HIERARCHY_REQUEST_ERR);
  }
  return a;
}

KWO_VARIABLE *element_set_attribute_node(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  xc::DOMAttr *a = attr_arg(argv[1]);
  // The result is the attribute that was replaced, or null if there was none, and not the one
  // passed in. Unlike APPENDCHILD, this does not change the owner of the argument's object.
  return hand_out_from(argv[0], guarded([&] { return n->setAttributeNode(a); }), "KWOFFXMLDOMATTR");
}

KWO_VARIABLE *element_remove_attribute_node(int, KWO_VARIABLE *argv[], char *) {
  auto *n = typed<xc::DOMElement>(argv[0]);
  xc::DOMAttr *a = attr_arg(argv[1]);
  return hand_out_from(argv[0], guarded([&] { return n->removeAttributeNode(a); }), "KWOFFXMLDOMATTR");
}

// ---- named node maps and node lists

KWO_VARIABLE *map_length(int, KWO_VARIABLE *argv[], char *) {
  auto *m = static_cast<xc::DOMNamedNodeMap *>(native_of(argv[0], NK_MAP));
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(m->getLength()));
}

KWO_VARIABLE *map_item(int, KWO_VARIABLE *argv[], char *) {
  auto *m = static_cast<xc::DOMNamedNodeMap *>(native_of(argv[0], NK_MAP));
  XMLSize_t i = size_arg(argv[1]);
  // An index past the end gives null from the library and not an error. A negative index becomes a
  // huge one in size_arg and ends the same way.
  return hand_out_from(argv[0], guarded([&] { return m->item(i); }));
}

KWO_VARIABLE *map_named_item(int, KWO_VARIABLE *argv[], char *) {
  auto *m = static_cast<xc::DOMNamedNodeMap *>(native_of(argv[0], NK_MAP));
  XString a = to_x(text_arg(argv[1]));
  return hand_out_from(argv[0], guarded([&] { return m->getNamedItem(a.c_str()); }));
}

KWO_VARIABLE *map_remove_named_item(int, KWO_VARIABLE *argv[], char *) {
  auto *m = static_cast<xc::DOMNamedNodeMap *>(native_of(argv[0], NK_MAP));
  XString a = to_x(text_arg(argv[1]));
  // The library raises NOT_FOUND_ERR for a name that is not in the map, whereas GETNAMEDITEM gives
  // null for it.
  return hand_out_from(argv[0], guarded([&] { return m->removeNamedItem(a.c_str()); }));
}

KWO_VARIABLE *map_set_named_item(int, KWO_VARIABLE *argv[], char *) {
  auto *m = static_cast<xc::DOMNamedNodeMap *>(native_of(argv[0], NK_MAP));
  arg_node_id(argv[1]);
  xc::DOMNode *n = node_of(argv[1]);
  // As with SETATTRIBUTENODE, the result is the node that had the same name before, or null.
  return hand_out_from(argv[0], guarded([&] { return m->setNamedItem(n); }));
}

KWO_VARIABLE *list_length(int, KWO_VARIABLE *argv[], char *) {
  auto *l = static_cast<xc::DOMNodeList *>(native_of(argv[0], NK_LIST));
  return KWO_GettmpLong64(static_cast<KWO_LONG64>(l->getLength()));
}

KWO_VARIABLE *list_item(int, KWO_VARIABLE *argv[], char *) {
  auto *l = static_cast<xc::DOMNodeList *>(native_of(argv[0], NK_LIST));
  XMLSize_t i = size_arg(argv[1]);
  // The index starts at 0 and a value past the end gives null. Lists are live, so removing nodes
  // while counting upwards skips some of them.
  return hand_out_from(argv[0], guarded([&] { return l->item(i); }));
}

}  // namespace

void document_session_reset(KWO_HEAPVAR *hv) {
  if (!hv) return;
  // Erasing the record frees the native document and its parser, and with them the native
  // traversals. The filters those pointed to are dropped only afterwards.
  g_docs.erase(hv->id);
  forget_native(hv->id);
  // The traversals of the document go with it; their user data goes with
  // the reset.
  std::vector<KWO_HVID> gone;
  // The ids are collected first because forget_filter erases from the map, which would invalidate
  // the iterator of this loop.
  for (auto &f : g_filters)
    if (f.second->document() == hv->id) gone.push_back(f.first);
  for (KWO_HVID id : gone) forget_filter(id);
}

// ---- routine tables

void dom_tables(std::vector<KWO_SYSFUN_DEF2> &fun, std::vector<KWO_SYSFUN_DEF2> &pro) {
  // Marks the routines that take keywords; the others are registered with 0. The two numbers
  // before it are the least and greatest argument counts and include the object itself, so
  // CREATEELEMENT with 2 takes just the tag name, and INSERTBEFORE with 2 to 3 has an optional
  // last argument.
  constexpr uint32_t K = KWO_SYSFUN_DEF_F_KEYWORDS;
  auto F = [&](KWO_VARIABLE *(*f)(int, KWO_VARIABLE **, char *), const char *name, int lo, int hi, uint32_t flags) {
    add_routine(fun, f, name, lo, hi, flags);
  };
  auto P = [&](void (*f)(int, KWO_VARIABLE **, char *), const char *name, int lo, int hi, uint32_t flags) {
    add_routine(pro, f, name, lo, hi, flags);
  };
  // The document.
  F(doc_init, "KWOFFXMLDOMDOCUMENT::INIT", 1, 1, K);
  F(doc_create_attribute, "KWOFFXMLDOMDOCUMENT::CREATEATTRIBUTE", 2, 2, 0);
  F(doc_create_cdata, "KWOFFXMLDOMDOCUMENT::CREATECDATASECTION", 2, 2, 0);
  F(doc_create_comment, "KWOFFXMLDOMDOCUMENT::CREATECOMMENT", 2, 2, 0);
  F(doc_create_fragment, "KWOFFXMLDOMDOCUMENT::CREATEDOCUMENTFRAGMENT", 1, 1, 0);
  F(doc_create_element, "KWOFFXMLDOMDOCUMENT::CREATEELEMENT", 2, 2, 0);
  F(doc_create_entityref, "KWOFFXMLDOMDOCUMENT::CREATEENTITYREFERENCE", 2, 2, 0);
  F(doc_create_pi, "KWOFFXMLDOMDOCUMENT::CREATEPROCESSINGINSTRUCTION", 3, 3, 0);
  F(doc_create_text, "KWOFFXMLDOMDOCUMENT::CREATETEXTNODE", 2, 2, 0);
  F(doc_create_iterator, "KWOFFXMLDOMDOCUMENT::CREATENODEITERATOR", 2, 2, K);
  F(doc_create_walker, "KWOFFXMLDOMDOCUMENT::CREATETREEWALKER", 2, 2, K);
  F(doc_get_doctype, "KWOFFXMLDOMDOCUMENT::GETDOCTYPE", 1, 1, 0);
  F(doc_get_document_element, "KWOFFXMLDOMDOCUMENT::GETDOCUMENTELEMENT", 1, 1, 0);
  F(doc_get_elements_by_tag_name, "KWOFFXMLDOMDOCUMENT::GETELEMENTSBYTAGNAME", 2, 2, 0);
  F(doc_get_implementation, "KWOFFXMLDOMDOCUMENT::GETIMPLEMENTATION", 1, 1, 0);
  P(doc_cleanup, "KWOFFXMLDOMDOCUMENT::CLEANUP", 1, 1, 0);
  P(doc_load, "KWOFFXMLDOMDOCUMENT::LOAD", 1, 1, K);
  P(doc_save, "KWOFFXMLDOMDOCUMENT::SAVE", 1, 1, K);
  P(doc_getproperty, "KWOFFXMLDOMDOCUMENT::GETPROPERTY", 1, 1, K);
  P(doc_setproperty, "KWOFFXMLDOMDOCUMENT::SETPROPERTY", 1, 1, K);

  // Every node.
  F(node_abstract_init, "KWOFFXMLDOMNODE::INIT", 1, 1, K);
  F(node_append_child, "KWOFFXMLDOMNODE::APPENDCHILD", 2, 2, 0);
  F(node_clone, "KWOFFXMLDOMNODE::CLONENODE", 1, 1, K);
  F(node_get_attributes, "KWOFFXMLDOMNODE::GETATTRIBUTES", 1, 1, 0);
  F(node_get_child_nodes, "KWOFFXMLDOMNODE::GETCHILDNODES", 1, 1, 0);
  F(node_first_child, "KWOFFXMLDOMNODE::GETFIRSTCHILD", 1, 1, 0);
  F(node_last_child, "KWOFFXMLDOMNODE::GETLASTCHILD", 1, 1, 0);
  F(node_next_sibling, "KWOFFXMLDOMNODE::GETNEXTSIBLING", 1, 1, 0);
  F(node_previous_sibling, "KWOFFXMLDOMNODE::GETPREVIOUSSIBLING", 1, 1, 0);
  F(node_parent, "KWOFFXMLDOMNODE::GETPARENTNODE", 1, 1, 0);
  F(node_owner_document, "KWOFFXMLDOMNODE::GETOWNERDOCUMENT", 1, 1, 0);
  F(node_name, "KWOFFXMLDOMNODE::GETNODENAME", 1, 1, 0);
  F(node_type, "KWOFFXMLDOMNODE::GETNODETYPE", 1, 1, 0);
  F(node_value, "KWOFFXMLDOMNODE::GETNODEVALUE", 1, 1, 0);
  F(node_has_children, "KWOFFXMLDOMNODE::HASCHILDNODES", 1, 1, 0);
  F(node_insert_before, "KWOFFXMLDOMNODE::INSERTBEFORE", 2, 3, 0);
  F(node_remove_child, "KWOFFXMLDOMNODE::REMOVECHILD", 2, 2, 0);
  F(node_replace_child, "KWOFFXMLDOMNODE::REPLACECHILD", 3, 3, 0);
  P(node_set_value, "KWOFFXMLDOMNODE::SETNODEVALUE", 2, 2, 0);
  P(node_cleanup, "KWOFFXMLDOMNODE::CLEANUP", 1, 1, 0);

  // INIT and CLEANUP of the concrete classes.
  static const char *const node_classes[] = {
      "KWOFFXMLDOMATTR",         "KWOFFXMLDOMCDATASECTION",   "KWOFFXMLDOMCHARACTERDATA", "KWOFFXMLDOMCOMMENT",
      "KWOFFXMLDOMDOCUMENTFRAGMENT", "KWOFFXMLDOMDOCUMENTTYPE", "KWOFFXMLDOMELEMENT",      "KWOFFXMLDOMENTITY",
      "KWOFFXMLDOMENTITYREFERENCE", "KWOFFXMLDOMNOTATION",    "KWOFFXMLDOMPROCESSINGINSTRUCTION", "KWOFFXMLDOMTEXT"};
  // A deque does not move its elements when it grows at the end, so the pointers from c_str stay
  // good. In a vector a reallocation would move the strings and leave earlier records pointing at
  // freed memory.
  static std::deque<std::string> names;  // records keep pointers to the names
  auto name = [&](const char *cls, const char *method) {
    names.push_back(std::string(cls) + "::" + method);
    return names.back().c_str();
  };
  // Each concrete class gets its own INIT, which overrides the refusing one of the abstract node
  // class.
  for (const char *cls : node_classes) {
    F(dom_init, name(cls, "INIT"), 1, 1, K);
    P(node_cleanup, name(cls, "CLEANUP"), 1, 1, 0);
  }
  // Lists and maps share the plain INIT but need collection_cleanup, as the objects of their items
  // are destroyed with them.
  for (const char *cls : {"KWOFFXMLDOMNAMEDNODEMAP", "KWOFFXMLDOMNODELIST"}) {
    F(dom_init, name(cls, "INIT"), 1, 1, K);
    P(collection_cleanup, name(cls, "CLEANUP"), 1, 1, 0);
  }
  F(iter_init, "KWOFFXMLDOMNODEITERATOR::INIT", 1, 1, K);
  P(iter_cleanup, "KWOFFXMLDOMNODEITERATOR::CLEANUP", 1, 1, 0);
  F(walk_init, "KWOFFXMLDOMTREEWALKER::INIT", 1, 1, K);
  P(walk_cleanup, "KWOFFXMLDOMTREEWALKER::CLEANUP", 1, 1, 0);

  F(attr_name, "KWOFFXMLDOMATTR::GETNAME", 1, 1, 0);
  F(attr_specified, "KWOFFXMLDOMATTR::GETSPECIFIED", 1, 1, 0);
  F(attr_value, "KWOFFXMLDOMATTR::GETVALUE", 1, 1, 0);
  P(attr_set_value, "KWOFFXMLDOMATTR::SETVALUE", 2, 2, 0);

  F(chardata_data, "KWOFFXMLDOMCHARACTERDATA::GETDATA", 1, 1, 0);
  F(chardata_length, "KWOFFXMLDOMCHARACTERDATA::GETLENGTH", 1, 1, 0);
  F(chardata_substring, "KWOFFXMLDOMCHARACTERDATA::SUBSTRINGDATA", 3, 3, 0);
  P(chardata_append, "KWOFFXMLDOMCHARACTERDATA::APPENDDATA", 2, 2, 0);
  P(chardata_insert, "KWOFFXMLDOMCHARACTERDATA::INSERTDATA", 3, 3, 0);
  P(chardata_delete, "KWOFFXMLDOMCHARACTERDATA::DELETEDATA", 3, 3, 0);
  P(chardata_replace, "KWOFFXMLDOMCHARACTERDATA::REPLACEDATA", 4, 4, 0);
  P(chardata_set, "KWOFFXMLDOMCHARACTERDATA::SETDATA", 2, 2, 0);

  F(text_is_ignorable, "KWOFFXMLDOMTEXT::ISIGNORABLEWHITESPACE", 1, 1, 0);
  F(text_split, "KWOFFXMLDOMTEXT::SPLITTEXT", 2, 2, 0);

  F(doctype_name, "KWOFFXMLDOMDOCUMENTTYPE::GETNAME", 1, 1, 0);
  F(doctype_entities, "KWOFFXMLDOMDOCUMENTTYPE::GETENTITIES", 1, 1, 0);
  F(doctype_notations, "KWOFFXMLDOMDOCUMENTTYPE::GETNOTATIONS", 1, 1, 0);

  F(element_tag_name, "KWOFFXMLDOMELEMENT::GETTAGNAME", 1, 1, 0);
  F(element_attribute, "KWOFFXMLDOMELEMENT::GETATTRIBUTE", 2, 2, 0);
  F(element_attribute_node, "KWOFFXMLDOMELEMENT::GETATTRIBUTENODE", 2, 2, 0);
  F(element_by_tag_name, "KWOFFXMLDOMELEMENT::GETELEMENTSBYTAGNAME", 2, 2, 0);
  F(element_set_attribute_node, "KWOFFXMLDOMELEMENT::SETATTRIBUTENODE", 2, 2, 0);
  F(element_remove_attribute_node, "KWOFFXMLDOMELEMENT::REMOVEATTRIBUTENODE", 2, 2, 0);
  P(element_set_attribute, "KWOFFXMLDOMELEMENT::SETATTRIBUTE", 3, 3, 0);
  P(element_remove_attribute, "KWOFFXMLDOMELEMENT::REMOVEATTRIBUTE", 2, 2, 0);

  F(entity_public_id, "KWOFFXMLDOMENTITY::GETPUBLICID", 1, 1, 0);
  F(entity_system_id, "KWOFFXMLDOMENTITY::GETSYSTEMID", 1, 1, 0);
  F(entity_notation_name, "KWOFFXMLDOMENTITY::GETNOTATIONNAME", 1, 1, 0);
  F(notation_public_id, "KWOFFXMLDOMNOTATION::GETPUBLICID", 1, 1, 0);
  F(notation_system_id, "KWOFFXMLDOMNOTATION::GETSYSTEMID", 1, 1, 0);
  F(pi_target, "KWOFFXMLDOMPROCESSINGINSTRUCTION::GETTARGET", 1, 1, 0);
  F(pi_data, "KWOFFXMLDOMPROCESSINGINSTRUCTION::GETDATA", 1, 1, 0);
  P(pi_set_data, "KWOFFXMLDOMPROCESSINGINSTRUCTION::SETDATA", 2, 2, 0);

  F(map_length, "KWOFFXMLDOMNAMEDNODEMAP::GETLENGTH", 1, 1, 0);
  F(map_item, "KWOFFXMLDOMNAMEDNODEMAP::ITEM", 2, 2, 0);
  F(map_named_item, "KWOFFXMLDOMNAMEDNODEMAP::GETNAMEDITEM", 2, 2, 0);
  F(map_remove_named_item, "KWOFFXMLDOMNAMEDNODEMAP::REMOVENAMEDITEM", 2, 2, 0);
  F(map_set_named_item, "KWOFFXMLDOMNAMEDNODEMAP::SETNAMEDITEM", 2, 2, 0);
  F(list_length, "KWOFFXMLDOMNODELIST::GETLENGTH", 1, 1, 0);
  F(list_item, "KWOFFXMLDOMNODELIST::ITEM", 2, 2, 0);

  F(iter_next, "KWOFFXMLDOMNODEITERATOR::NEXTNODE", 1, 1, 0);
  F(iter_previous, "KWOFFXMLDOMNODEITERATOR::PREVIOUSNODE", 1, 1, 0);
  F(walk_current, "KWOFFXMLDOMTREEWALKER::GETCURRENTNODE", 1, 1, 0);
  F(walk_parent, "KWOFFXMLDOMTREEWALKER::PARENTNODE", 1, 1, 0);
  F(walk_first_child, "KWOFFXMLDOMTREEWALKER::FIRSTCHILD", 1, 1, 0);
  F(walk_last_child, "KWOFFXMLDOMTREEWALKER::LASTCHILD", 1, 1, 0);
  F(walk_previous_sibling, "KWOFFXMLDOMTREEWALKER::PREVIOUSSIBLING", 1, 1, 0);
  F(walk_next_sibling, "KWOFFXMLDOMTREEWALKER::NEXTSIBLING", 1, 1, 0);
  F(walk_previous, "KWOFFXMLDOMTREEWALKER::PREVIOUSNODE", 1, 1, 0);
  F(walk_next, "KWOFFXMLDOMTREEWALKER::NEXTNODE", 1, 1, 0);
  P(walk_set_current, "KWOFFXMLDOMTREEWALKER::SETCURRENTNODE", 2, 2, 0);
}

}  // namespace kwo_xml
