// What the parts of the XML module share: the message block, the class
// structures, text conversion between UTF-8 and the library's 16-bit
// characters, argument checks, the guard around library calls, the entity
// resolver and the DOM object model (hand-out, ownership, destruction).
#ifndef KWO_XML_MODULE_H
#define KWO_XML_MODULE_H

#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLString.hpp>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "kwo_module.h"

namespace kwo_xml {

namespace xc = XERCES_CPP_NAMESPACE;

// ---- messages (code is minus the position in the block)
enum {
  M_XMLSAX_FATAL = 0,
  M_XMLSAX_BADPARSE = -1,
  M_XMLSAX_PARSERWARNING = -2,
  M_XMLSAX_PARSERERROR = -3,
  M_XMLSAX_PARSERFATALERROR = -4,
  M_XMLSAX_PARSEREXCEPTION = -5,
  M_XMLSAX_BADFILE = -6,
  M_XMLSAX_NOPARSER = -7,
  M_XML_FATAL = -8,
  M_XML_PARSEREXCEPTION = -9,
  M_XML_PARSERFATALERROR = -10,
  M_XML_PARSERERROR = -11,
  M_XML_PARSERWARNING = -12,
  M_XML_BADPARSE = -13,
  M_XMLDOM_ABSTRACTCLASS = -14,
  M_XMLDOM_EXCEPTION = -15,
  M_XMLDOM_SAVEFILE = -16,
};
extern KWO_MSG_BLOCK *g_block;

// Structure definitions of the classes, by name (filled by KWO_Load).
KWO_STRUCTDEF *class_def(const char *name);

// ---- text
using XString = std::basic_string<XMLCh>;
XString to_x(const char *text, size_t n);
inline XString to_x(const std::string &s) { return to_x(s.data(), s.size()); }
std::string to_utf8(const XMLCh *text, size_t n);
std::string to_utf8(const XMLCh *text);  // null gives ""

// ---- arguments
std::string text_arg(KWO_VARIABLE *v);     // a one-element string
std::string scalar_text(KWO_VARIABLE *v);  // a scalar string
KWO_LONG long_arg(KWO_VARIABLE *v);        // a simple scalar converted to LONG
KWO_VARIABLE *str_tmp(const std::string &s);
KWO_VARIABLE *str_tmp(const XMLCh *x);
KWO_VARIABLE *objref_tmp(KWO_HVID id);     // a counted reference to an object (0: null)
KWO_HVID obj_id(KWO_VARIABLE *v);          // the id of a scalar OBJREF (REQOBJREF/NOTSCALAR otherwise)
bool exists(KWO_HVID id);
void destroy(KWO_HVID id);

// A language error caught inside a library callback, raised again once the
// library has returned.
struct Pending {
  std::exception_ptr error;
  void rethrow() {
    if (error) {
      std::exception_ptr e = error;
      error = nullptr;
      std::rethrow_exception(e);
    }
  }
};

// ---- library calls
// Reports a DOM exception caught around a native call (long-jumps).
[[noreturn]] void report_dom_exception(const xc::DOMException *e);
// Runs f, reporting any library exception: DOM exceptions as DOM exception
// messages, memory exhaustion with the core's allocation message, other
// library exceptions as fatal XML errors. Language errors pass through.
template <class F>
auto guarded(F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const xc::DOMException &e) {
    report_dom_exception(&e);
  } catch (const xc::OutOfMemoryException &) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "Xerces allocate");
  } catch (const xc::XMLException &e) {
    std::string m = to_utf8(e.getMessage());
    KWO_MessageFromBlock(g_block, M_XML_FATAL, MSG_LONGJMP, m.c_str());
  }
  throw std::logic_error("unreachable");
}
// The library's message for a library exception (its panic text when it
// came from the panic handler).
std::string xml_exception_text(const xc::XMLException &e);

// A memory manager that gets its memory from the C heap and throws the
// library's own out-of-memory exception when none is left.
class FFDOMMemoryManager : public xc::MemoryManager {
 public:
  xc::MemoryManager *getExceptionMemoryManager() override;
  void *allocate(XMLSize_t size) override;
  void deallocate(void *p) override;
};

// External DTDs, entities and schemas resolve only for documents read from
// local files and only to local files; any other reference resolves to an
// empty text, or for a schema to none (the schema is left out).
class LocalOnlyResolver : public xc::XMLEntityResolver {
 public:
  explicit LocalOnlyResolver(bool local) : local_(local) {}
  xc::InputSource *resolveEntity(xc::XMLResourceIdentifier *ri) override;

 private:
  bool local_;
};
// True when a name begins with a URL scheme ("http:", "file:", ...).
bool has_scheme(const std::string &name);
// True when a document name names a local file (a path or a file: URL).
bool is_local_name(const std::string &name);

// ---- bounds on documents
// Deeper nesting overflows the library's recursive walks (serializing), and
// parsing costs grow with the square of the depth and of the attribute
// count of one element; documents beyond these are refused.
constexpr int kMaxDepth = 10000;
constexpr XMLSize_t kMaxAttributes = 10000;
// Counts the open elements of a parse; a start tag beyond the bounds stops
// the parse with the library's SAX exception.
struct NestingBound {
  int depth = 0;
  void start(XMLSize_t attributes, bool empty);
  void end() {
    if (depth > 0) --depth;
  }
};
// Levels of elements in the subtree of n (n counted when it is an element),
// walked without recursion; the library's own walks of a tree (SAVE, deep
// copies) are refused for a tree of more than kMaxDepth (long-jumps).
int element_height(const xc::DOMNode *n);
void check_depth(int levels);

// ---- the DOM object model
enum NativeKind { NK_NODE = 1, NK_MAP, NK_LIST, NK_ITERATOR, NK_WALKER };
// Records the native counterpart of a DOM object (and mirrors it in the
// object's pointer tag); the record is what methods trust.
void set_native(KWO_HVID id, NativeKind kind, void *p);
void forget_native(KWO_HVID id);
// The native counterpart of self, of the given kind; an object that stands
// for none (made with OBJ_NEW) or whose document is gone is refused.
void *native_of(KWO_VARIABLE *self, NativeKind kind);
void *native_of_id(KWO_HVID id, NativeKind kind);  // null when none
inline xc::DOMNode *node_of(KWO_VARIABLE *self) { return static_cast<xc::DOMNode *>(native_of(self, NK_NODE)); }

// The shared fields of every DOM object.
struct DomFields {
  KWO_INT *version;
  KWO_ULONG *owned;     // container of handed-out objects
  KWO_ULONG *owner;     // container holding this object
  KWO_ULONG *document;  // document object
};
DomFields dom_fields(KWO_HVID id);
inline DomFields dom_fields(KWO_VARIABLE *self) { return dom_fields(obj_id(self)); }

const char *class_for_type(int node_type);
// Hands out a native node: a new object of cls (null: by node type) for the
// native node, owned by owner_obj's container, with the document id; a
// null node gives a null reference.
KWO_VARIABLE *hand_out(xc::DOMNode *n, const char *cls, KWO_HVID owner_obj, KWO_HVID doc);
// The same for node lists and maps.
KWO_VARIABLE *hand_out_native(void *p, NativeKind kind, const char *cls, KWO_HVID owner_obj, KWO_HVID doc);
// A new exempt object of cls (its INIT run); the temporary holding the
// reference is handed back through tmp. 0 when OBJ_NEW gave a null object.
KWO_HVID new_object(const char *cls, KWO_VARIABLE **tmp);
// Adds obj to owner_obj's container (made on first use); answers the container id.
KWO_HVID add_owned(KWO_HVID owner_obj, KWO_HVID obj);
// Moves obj into new_owner_obj's container, out of the one that held it.
void move_object(KWO_HVID obj, KWO_HVID new_owner_obj);
// Removes obj from the container cont when both exist.
void container_remove(KWO_HVID cont, KWO_HVID obj);
// Destroys the container of objects owner_obj handed out (and with it
// every one of them); owner_obj then owns none.
void destroy_owned(KWO_HVID owner_obj);
// The CLEANUP of a DOM object: with the document's policy 0 every object
// handed out through it (to any depth) is destroyed with it, with policy 1
// those objects move to the document; native nodes are never touched.
void dom_object_cleanup(KWO_HVID self);
// INIT shared by the concrete DOM classes: version 920, not saved.
void dom_init_fields(KWO_HVID self);

// Calls a language procedure by name with positional arguments.
void call_procedure(const std::string &name, int argc, KWO_VARIABLE **argv);

// Node type classes.
extern const char *const kDocumentClass;

// Appends a routine record to a table.
template <class R>
void add_routine(std::vector<KWO_SYSFUN_DEF2> &table, R (*f)(int, KWO_VARIABLE **, char *), const char *name, int lo,
                 int hi, uint32_t flags) {
  table.push_back({reinterpret_cast<KWO_SYSRTN_GENERIC>(f), name, static_cast<KWO_UINT>(lo), static_cast<KWO_UINT>(hi),
                   flags, nullptr});
}

// Routine tables of the parts.
void dom_tables(std::vector<KWO_SYSFUN_DEF2> &fun, std::vector<KWO_SYSFUN_DEF2> &pro);
void sax_tables(std::vector<KWO_SYSFUN_DEF2> &fun, std::vector<KWO_SYSFUN_DEF2> &pro);
void document_session_reset(KWO_HEAPVAR *hv);
void sax_session_reset(KWO_HEAPVAR *hv);

}  // namespace kwo_xml

#endif
