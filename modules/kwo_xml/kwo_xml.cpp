// The kwo_xml module: an XML document object model of twenty classes and an
// event-driven SAX parser class over Xerces-C. This file holds the module's
// entry, its message block and class structures, the start of the library,
// text conversion, the entity resolver and the DOM object model shared by
// the document, node and traversal classes.
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLURL.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "xml_module.h"

namespace kwo_xml {

// KWO_Load hands the loader the address of this pointer, and the KWO_MessageFromBlock calls below
// read it, so the block has to be in place before any of them can report.
KWO_MSG_BLOCK *g_block = nullptr;

namespace {

// Arguments are matched to the conversions by position: an entry such as KWO_M_XML_PARSERERROR
// takes file, line, column and text in that order, with the two numbers as ints. Changing a format
// here means changing the calls that use it.
KWO_MSG_DEF messages[] = {
    {"KWO_M_XMLSAX_FATAL", "%NXMLSAX fatal error: %s"},
    {"KWO_M_XMLSAX_BADPARSE", "%NError encountered during the parse operation."},
    {"KWO_M_XMLSAX_PARSERWARNING", "%NParser SAX warning: File: %s, line: %d, column: %d : %s"},
    {"KWO_M_XMLSAX_PARSERERROR", "%NParser SAX error: File: %s, line: %d, column: %d : %s"},
    {"KWO_M_XMLSAX_PARSERFATALERROR", "%NParser SAX fatal error: File: %s, line: %d, column: %d :: %s"},
    {"KWO_M_XMLSAX_PARSEREXCEPTION", "%NParser Exception: %s"},
    {"KWO_M_XMLSAX_BADFILE", "%NFile %s does not exist."},
    {"KWO_M_XMLSAX_NOPARSER", "%NA valid parser does not exist."},
    {"KWO_M_XML_FATAL", "%NXML fatal error: %s"},
    {"KWO_M_XML_PARSEREXCEPTION", "%NParser Exception: %s"},
    {"KWO_M_XML_PARSERFATALERROR", "%NParser fatal error: File: %s, line: %d, column: %d : %s"},
    {"KWO_M_XML_PARSERERROR", "%NParser error: File: %s, line: %d, column: %d : %s"},
    {"KWO_M_XML_PARSERWARNING", "%NParser warning: File: %s, line: %d, column: %d : %s"},
    {"KWO_M_XML_BADPARSE", "%NError encountered during the parse operation."},
    {"KWO_M_XMLDOM_ABSTRACTCLASS", "%NCannot instantiate or subclass abstract class KWOffXMLDOMNode."},
    {"KWO_M_XMLDOM_EXCEPTION", "%NDOM Exception: %s: %s"},
    {"KWO_M_XMLDOM_SAVEFILE",
     "%NCannot save file to %s. Directory does not exist, or directory/file is not writable."},
};

// ---- class structures
#define TAG(name, type) {const_cast<char *>(name), nullptr, reinterpret_cast<void *>(type), 0}
// An entry with a base class's name and no type: the base's tags come in at this place, so it
// stands first in the tables that use it.
#define INHERIT(name) {const_cast<char *>(name), nullptr, nullptr, KWO_STD_INHERIT}
// A null name ends a tag table. The structures array passes no lengths, so a table without this
// entry would be read past its end.
#define END_TAGS {nullptr, nullptr, nullptr, 0}

// The ownership record shared by the DOM classes. _KWOFFXMLDOMOWNEDNODES is the heap id of the
// container with the objects handed out through this one, _KWOFFXMLDOMOWNER the id of the
// container that holds this object (the container, not the object behind it), and
// _KWOFFXMLDOMDOCUMENT the id of the document object. Zero in the first two means none.
KWO_TAGDEF t_object[] = {TAG("KWOFFXMLDOMOBJECT_TOP", TYP_LONG64),   TAG("KWOFFXMLDOMVERSION", TYP_INT),
                         TAG("_KWOFFXMLDOMOWNEDNODES", TYP_ULONG),    TAG("_KWOFFXMLDOMOWNER", TYP_ULONG),
                         TAG("_KWOFFXMLDOMDOCUMENT", TYP_ULONG),      TAG("KWOFFXMLDOMOBJECT_BOTTOM", TYP_LONG64),
                         END_TAGS};
// set_native writes the native pointer into the LONG64 tag, but native_of_id looks it up in
// g_native, so changing the tag alone does not redirect an object.
KWO_TAGDEF t_node[] = {INHERIT("KWOFFXMLDOMOBJECT"), TAG("KWOFFXMLDOMNODE_TOP", TYP_LONG64),
                       TAG("_KWOFFXMLDOMNODEDOMNODE", TYP_LONG64), TAG("KWOFFXMLDOMNODE_BOTTOM", TYP_LONG64), END_TAGS};
KWO_TAGDEF t_chardata[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_attr[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_comment[] = {INHERIT("KWOFFXMLDOMCHARACTERDATA"), END_TAGS};
// NODE_DESTRUCTION_POLICY is read in dom_object_cleanup: with the value 1, the objects held by a
// destroyed node move to the document instead of going with it.
KWO_TAGDEF t_document[] = {INHERIT("KWOFFXMLDOMNODE"),
                           TAG("KWOFFXMLDOMDOCUMENT_TOP", TYP_LONG64),
                           TAG("_DOM_IMPLEMENTATION", TYP_LONG64),
                           TAG("_DOM_PARSER", TYP_LONG64),
                           TAG("_DOM_ERROR_REPORTER", TYP_LONG64),
                           TAG("_DOM_MEMORY_MANAGER", TYP_LONG64),
                           TAG("NODE_DESTRUCTION_POLICY", TYP_INT),
                           TAG("KWOFFXMLDOMDOCUMENT_BOTTOM", TYP_LONG64),
                           END_TAGS};
KWO_TAGDEF t_fragment[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_doctype[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_element[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_entity[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_entityref[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_notation[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_pi[] = {INHERIT("KWOFFXMLDOMNODE"), END_TAGS};
KWO_TAGDEF t_text[] = {INHERIT("KWOFFXMLDOMCHARACTERDATA"), END_TAGS};
KWO_TAGDEF t_cdata[] = {INHERIT("KWOFFXMLDOMTEXT"), END_TAGS};
// A map, like the iterator, list and walker below, inherits the ownership fields but is no node.
// It keeps its pointer under a tag of its own, whose name must match the one in pointer_tag.
KWO_TAGDEF t_map[] = {INHERIT("KWOFFXMLDOMOBJECT"), TAG("KWOFFXMLDOMNAMEDNODEMAP_TOP", TYP_LONG64),
                      TAG("_KWOFFXMLDOMNAMEDNODEMAPNODE", TYP_LONG64), TAG("KWOFFXMLDOMNAMEDNODEMAP_BOTTOM", TYP_LONG64),
                      END_TAGS};
KWO_TAGDEF t_iterator[] = {INHERIT("KWOFFXMLDOMOBJECT"),
                           TAG("KWOFFXMLDOMNODEITERATOR_TOP", TYP_LONG64),
                           TAG("_KWOFFXMLDOMNODEITERATORNODE", TYP_LONG64),
                           TAG("_KWOFFXMLDOMNODEITERATORCURRENTNODE", TYP_ULONG),
                           TAG("_KWOFFXMLDOMNODEFILTER", TYP_LONG64),
                           TAG("KWOFFXMLDOMNODEITERATOR_BOTTOM", TYP_LONG64),
                           END_TAGS};
KWO_TAGDEF t_list[] = {INHERIT("KWOFFXMLDOMOBJECT"), TAG("KWOFFXMLDOMNODELIST_TOP", TYP_LONG64),
                       TAG("_KWOFFXMLDOMNODELISTNODE", TYP_LONG64), TAG("KWOFFXMLDOMNODELIST_BOTTOM", TYP_LONG64),
                       END_TAGS};
KWO_TAGDEF t_walker[] = {INHERIT("KWOFFXMLDOMOBJECT"),
                         TAG("KWOFFXMLDOMTREEWALKER_TOP", TYP_LONG64),
                         TAG("_KWOFFXMLDOMTREEWALKERNODE", TYP_LONG64),
                         TAG("_KWOFFXMLDOMTREEWALKERCURRENTNODE", TYP_ULONG),
                         TAG("_KWOFFXMLDOMNODEFILTER", TYP_LONG64),
                         TAG("KWOFFXMLDOMTREEWALKER_BOTTOM", TYP_LONG64),
                         END_TAGS};
// Inherits nothing, so a parser object has no ownership fields: dom_fields must not be used on it,
// and is_dom_object answers false for it.
KWO_TAGDEF t_sax[] = {TAG("KWOFFXMLSAX_TOP", TYP_LONG64), TAG("KWOFFXMLSAXVERSION", TYP_INT),
                      TAG("VALIDATION_MODE", TYP_INT),    TAG("HALT_PROCESSING", TYP_INT),
                      TAG("FILENAME", TYP_STRING),        TAG("_XML_PARSER", TYP_LONG64),
                      TAG("_XML_LOCATOR", TYP_LONG64),    TAG("KWOFFXMLSAX_BOTTOM", TYP_LONG64),
                      END_TAGS};

// Sizes g_defs and structures and bounds the search in class_def; a new class needs this raised
// along with its row.
constexpr int kClasses = 20;
KWO_STRUCTDEF *g_defs[kClasses] = {};

// Row i points at g_defs[i], and class_def relies on that pairing. A base class stands above the
// classes that inherit from it, for example KWOFFXMLDOMTEXT before KWOFFXMLDOMCDATASECTION; keep
// that order when adding rows. The fourth column is a session reset function, which just the
// document and the SAX parser have.
kwo_module::Structure structures[kClasses] = {
    {"KWOFFXMLDOMOBJECT", t_object, true, nullptr, &g_defs[0]},
    {"KWOFFXMLDOMNODE", t_node, true, nullptr, &g_defs[1]},
    {"KWOFFXMLDOMCHARACTERDATA", t_chardata, true, nullptr, &g_defs[2]},
    {"KWOFFXMLDOMATTR", t_attr, true, nullptr, &g_defs[3]},
    {"KWOFFXMLDOMCOMMENT", t_comment, true, nullptr, &g_defs[4]},
    {"KWOFFXMLDOMDOCUMENT", t_document, true, document_session_reset, &g_defs[5]},
    {"KWOFFXMLDOMDOCUMENTFRAGMENT", t_fragment, true, nullptr, &g_defs[6]},
    {"KWOFFXMLDOMDOCUMENTTYPE", t_doctype, true, nullptr, &g_defs[7]},
    {"KWOFFXMLDOMELEMENT", t_element, true, nullptr, &g_defs[8]},
    {"KWOFFXMLDOMENTITY", t_entity, true, nullptr, &g_defs[9]},
    {"KWOFFXMLDOMENTITYREFERENCE", t_entityref, true, nullptr, &g_defs[10]},
    {"KWOFFXMLDOMNOTATION", t_notation, true, nullptr, &g_defs[11]},
    {"KWOFFXMLDOMPROCESSINGINSTRUCTION", t_pi, true, nullptr, &g_defs[12]},
    {"KWOFFXMLDOMTEXT", t_text, true, nullptr, &g_defs[13]},
    {"KWOFFXMLDOMCDATASECTION", t_cdata, true, nullptr, &g_defs[14]},
    {"KWOFFXMLDOMNAMEDNODEMAP", t_map, true, nullptr, &g_defs[15]},
    {"KWOFFXMLDOMNODEITERATOR", t_iterator, true, nullptr, &g_defs[16]},
    {"KWOFFXMLDOMNODELIST", t_list, true, nullptr, &g_defs[17]},
    {"KWOFFXMLDOMTREEWALKER", t_walker, true, nullptr, &g_defs[18]},
    {"KWOFFXMLSAX", t_sax, true, sax_session_reset, &g_defs[19]},
};

// ---- the library's start

// The text of the last panic, for the report made after the library call.
thread_local std::string g_panic_text;

// Turns a library panic into a C++ exception. The reason travels beside the exception in
// g_panic_text, where start_library and xml_exception_text pick it up.
class FFPanicHandler : public xc::PanicHandler {
 public:
  // A panic must not return into the library, and no language error may
  // cross its frames: throw the library's own exception and report after.
  void panic(const PanicReasons reason) override {
    // Stored before the throw, because the exception below carries no reason of its own.
    g_panic_text = getPanicReasonString(reason);
    // OutOfMemoryException is not derived from XMLException, so a handler for XMLException alone
    // does not see a panic; in start_library it ends in the catch-all.
    throw xc::OutOfMemoryException();
  }
};

FFDOMMemoryManager *g_memory = nullptr;
FFPanicHandler *g_panic = nullptr;

// The start hook named in KWO_Load's spec: 1 for success, 0 for failure. Failures are reported
// with MSG_RET, so control comes back here and the 0 reaches the loader.
int start_library() {
  // Xerces' platform state is the process's: the module stays loaded
  // through full session resets and starts the library once.
  kwo_module::keep_loaded(reinterpret_cast<const void *>(&start_library));
  if (g_memory) return 1;
  g_memory = new FFDOMMemoryManager;
  g_panic = new FFPanicHandler;
  try {
    // The library keeps both pointers for as long as it runs, so the panic handler and the memory
    // manager are created first and are not deleted here.
    xc::XMLPlatformUtils::Initialize(xc::XMLUni::fgXercescDefaultLocale, nullptr, g_panic, g_memory);
  } catch (const xc::XMLException &e) {
    // The message is copied out as UTF-8 while the exception object still exists; m then keeps the
    // bytes alive for the report.
    std::string m = to_utf8(e.getMessage());
    KWO_MessageFromBlock(g_block, M_XML_FATAL, MSG_RET, m.c_str());
    return 0;
  } catch (...) {
    // A panic arrives here, and its reason is the text that FFPanicHandler left behind.
    KWO_MessageFromBlock(g_block, M_XML_FATAL, MSG_RET, g_panic_text.c_str());
    return 0;
  }
  return 1;
}

// Filled once by KWO_Load, whose static spec keeps their data() pointers. Adding an entry later
// could reallocate the storage and leave the spec pointing at freed memory.
std::vector<KWO_SYSFUN_DEF2> g_functions, g_procedures;

}  // namespace

// The comparison is exact, so the name must be in upper case as in the table. An unknown name
// gives null.
KWO_STRUCTDEF *class_def(const char *name) {
  for (int i = 0; i < kClasses; ++i)
    if (std::strcmp(structures[i].name, name) == 0) return g_defs[i];
  return nullptr;
}

std::string xml_exception_text(const xc::XMLException &e) {
  // A pending panic text takes precedence over the exception's own message. It is cleared once
  // used, or the next unrelated exception on this thread would be reported with the old reason.
  if (!g_panic_text.empty()) {
    std::string t = g_panic_text;
    g_panic_text.clear();
    return t;
  }
  return to_utf8(e.getMessage());
}

// ---- memory

xc::MemoryManager *FFDOMMemoryManager::getExceptionMemoryManager() { return xc::XMLPlatformUtils::fgMemoryManager; }

void *FFDOMMemoryManager::allocate(XMLSize_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory; asking for one
  // byte keeps an empty request apart from a failed one.
  void *p = std::malloc(size ? size : 1);
  // The library expects allocation failure as this exception and does not test for null.
  if (!p) throw xc::OutOfMemoryException();
  return p;
}

void FFDOMMemoryManager::deallocate(void *p) {
  if (p) std::free(p);
}

// ---- text: UTF-8 on the language side, UTF-16 on the library's

XString to_x(const char *text, size_t n) {
  XString out;
  // n units are enough: sequences of one, two or three bytes give one unit, and four bytes give
  // two, so the string does not grow during the loop.
  out.reserve(n);
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<XMLCh>(c));
      ++i;
      continue;
    }
    // Bytes from 0xF5 up start no sequence at all.
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    // Keeps the payload bits of the lead byte; the loop below adds six bits per continuation byte.
    // For C3 A9: C3 & 1F is 3, and (3 << 6) | 29 (hex) is E9. With extra at -1 the value is
    // meaningless, but ok is then false.
    char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
    // The last continuation byte, at i + extra, must lie inside the text; a sequence cut off by
    // the end counts as invalid. The test of extra comes first, so -1 is not cast to a huge size.
    bool ok = extra > 0 && i + static_cast<size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects what is well formed in its bits but not allowed: overlong forms (E0 80 80 would
    // decode to 0), encoded surrogates, and values above 10FFFF. Overlong two-byte forms are
    // already out, since lead bytes start at C2.
    if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {  // a byte that starts no valid sequence becomes U+FFFD
      out.push_back(0xFFFD);
      // Moves one byte, not the whole claimed length, so a good character after a broken lead
      // survives: E2 41 gives U+FFFD and then A.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair. For U+1F600 the remainder is F600: F600 >> 10 is
      // 3D, giving D83D, and F600 & 3FF is 200, giving DE00.
      cp -= 0x10000;
      out.push_back(static_cast<XMLCh>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<XMLCh>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<XMLCh>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string to_utf8(const XMLCh *text, size_t n) {
  std::string out;
  // Null and empty text both give an empty string, so callers can pass on a library pointer
  // untested.
  if (!text || n == 0) return out;
  out.resize(3 * n);  // a UTF-16 unit never takes more than three bytes
  char *o = out.data();
  for (size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    // A high surrogate counts as half of a pair only when a low one follows within n; otherwise it
    // falls to the branch for lone surrogates.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The reverse of the split in to_x: D83D DE00 gives 10000 + (3D << 10) + 200, which is
      // 1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Consumes the low surrogate here, since the loop's own increment covers the high one.
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {  // two units became four bytes
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Cuts the worst-case buffer down to the bytes written; the rest would otherwise remain in the
  // text as NULs.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::string to_utf8(const XMLCh *text) { return text ? to_utf8(text, xc::XMLString::stringLen(text)) : std::string(); }

// ---- bounds on documents

void NestingBound::start(XMLSize_t attributes, bool empty) {
  // Exactly kMaxAttributes passes and one more throws. The texts here and in check_depth spell the
  // limits out as 10000, so they have to change together with the constants.
  if (attributes > kMaxAttributes)
    throw xc::SAXException(u"An element has more than 10000 attributes.", xc::XMLPlatformUtils::fgMemoryManager);
  // An empty element leaves depth alone, because the empty test short-circuits the increment. The
  // exception leaves the parse, and depth has already been raised by then.
  if (!empty && ++depth > kMaxDepth)
    throw xc::SAXException(u"Elements are nested more than 10000 levels deep.", xc::XMLPlatformUtils::fgMemoryManager);
}

namespace {
bool is_element(const xc::DOMNode *n) { return n->getNodeType() == xc::DOMNode::ELEMENT_NODE; }
}  // namespace

// Returns the largest number of elements on one path down from root, root included; other node
// types add nothing, and a null root gives 0. The walk uses child, sibling and parent links
// instead of recursion, so a deep tree does not use up the stack. For an element a holding b and
// c, depth runs 1, 2, 1, 2 and the result is 2.
int element_height(const xc::DOMNode *root) {
  int best = 0, depth = 0;
  for (const xc::DOMNode *n = root; n;) {
    if (is_element(n)) best = std::max(best, ++depth);
    if (const xc::DOMNode *c = n->getFirstChild()) {
      n = c;
      continue;
    }
    for (;;) {  // up to the next node that has a following sibling
      // Undoes the increment made on entering this element, once its whole subtree is done.
      if (is_element(n)) --depth;
      // Has to come before the sibling test: the root of a subtree may have siblings of its own,
      // and the walk would wander into them.
      if (n == root) return best;
      if (const xc::DOMNode *s = n->getNextSibling()) {
        n = s;
        break;
      }
      n = n->getParentNode();
    }
  }
  return best;
}

void check_depth(int levels) {
  // A height of exactly kMaxDepth is accepted. Unlike NestingBound::start, this raises a language
  // error, so it must not be called beneath library frames.
  if (levels > kMaxDepth)
    KWO_MessageFromBlock(g_block, M_XML_FATAL, MSG_LONGJMP, "Elements are nested more than 10000 levels deep.");
}

// ---- arguments and values

std::string text_arg(KWO_VARIABLE *v) {
  // Accepts a scalar string or an array of one string. The checks use MSG_LONGJMP and do not come
  // back, so the code after them can rely on the type.
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_FILE) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  const KWO_STRING *s = &v->value.str;
  if (v->flags & VAR_ARRAY) {
    if (v->value.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
    s = reinterpret_cast<const KWO_STRING *>(v->value.arr->data);
  }
  // The length comes from slen, so an empty string is answered without touching its pointer, and
  // embedded NULs are kept.
  return s->slen > 0 ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
}

std::string scalar_text(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  // Stricter than text_arg: even an array of one element is refused.
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return v->value.str.slen > 0 ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

KWO_LONG long_arg(KWO_VARIABLE *v) {
  KWO_VarEnsureSimple(v);
  // An array of one element passes as a scalar; the numeric conversion is left to KWO_LongScalar.
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return KWO_LongScalar(v);
}

// Goes through a C string, so the text ends at its first NUL.
KWO_VARIABLE *str_tmp(const std::string &s) { return KWO_StrToSTRING(s.c_str()); }
KWO_VARIABLE *str_tmp(const XMLCh *x) { return str_tmp(to_utf8(x)); }

KWO_VARIABLE *objref_tmp(KWO_HVID id) {
  // Counts the new reference held by the temporary before it is made; id 0 gives a null object
  // reference and has no count to raise.
  if (id) KWO_HeapIncrRefCount(&id, 1);
  return KWO_GettmpObjRef(id);
}

// Yields the heap id of a scalar reference or of a one-element array. The id may be 0 or belong to
// an object that is gone, so callers that need a live object test it with exists.
KWO_HVID obj_id(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(v, MSG_LONGJMP);
  if (v->flags & VAR_NOT_SCALAR) {
    if (!(v->flags & VAR_ARRAY) || v->value.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
    return *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  }
  return v->value.hvid;
}

// False for id 0, for an id no longer in the heap, and for a heap variable that is not an object.
bool exists(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT);
}

void destroy(KWO_HVID id) {
  // Makes destroying twice harmless: an id that is 0 or already gone is passed over.
  if (!exists(id)) return;
  // KWO_ObjDestroy takes language arguments, so the id is wrapped in a temporary reference on the
  // stack.
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  KWO_VARIABLE *argv[1] = {&v};
  KWO_ObjDestroy(1, argv, nullptr);
}

void call_procedure(const std::string &name, int argc, KWO_VARIABLE **argv) {
  KWO_CALL_RECORD rec{};
  rec.is_function = 0;
  rec.argc = argc;
  // The name is folded to upper case, so callers may write it in any case. An error here or in the
  // called procedure leaves through this frame.
  rec.name = KWO_IdentHash(name.c_str(), static_cast<int>(name.size()), KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  rec.argv = argv;
  KWO_InterpCallFromSysproc(&rec);
}

// ---- DOM exceptions

void report_dom_exception(const xc::DOMException *e) {
  static const char *const names[] = {"UNKNOWN_ERR",
                                      "INDEX_SIZE_ERR",
                                      "DOMSTRING_SIZE_ERR",
                                      "HIERARCHY_REQUEST_ERR",
                                      "WRONG_DOCUMENT_ERR",
                                      "INVALID_CHARACTER_ERR",
                                      "NO_DATA_ALLOWED_ERR",
                                      "NO_MODIFICATION_ALLOWED_ERR",
                                      "NOT_FOUND_ERR",
                                      "NOT_SUPPORTED_ERR",
                                      "INUSE_ATTRIBUTE_ERR",
                                      "INVALID_STATE_ERR",
                                      "SYNTAX_ERR",
                                      "INVALID_MODIFICATION_ERR",
                                      "NAMESPACE_ERR",
                                      "INVALID_ACCESS_ERR",
                                      "VALIDATION_ERR"};
  // Without an exception object there is no code to look up, so a fixed text is reported;
  // MSG_LONGJMP does not return.
  if (!e) KWO_MessageFromBlock(g_block, M_XMLDOM_EXCEPTION, MSG_LONGJMP, "UNKNOWN_ERR", "Unknown DOM exception.");
  unsigned code = static_cast<unsigned>(e->code);
  XMLCh buf[2048];
  buf[0] = 0;
  bool got = false;
  try {
    // 2047 leaves room for the terminator in the 2048 units. A failure while loading the text is
    // swallowed, so that the DOM error itself still gets reported, with an empty message.
    got = xc::DOMImplementation::loadDOMExceptionMsg(e->code, buf, 2047);
  } catch (...) {
    got = false;
  }
  std::string msg = got ? to_utf8(buf) : std::string();
  // The table is indexed by code and has entries 0 to 16. The cast to unsigned turns a negative
  // code into a large one, so a single comparison covers both ends.
  const char *name = code <= 16 ? names[code] : "UNKNOWN_ERR";
  KWO_MessageFromBlock(g_block, M_XMLDOM_EXCEPTION, MSG_LONGJMP, name, msg.c_str());
  throw std::logic_error("unreachable");
}

// ---- entity resolution

bool has_scheme(const std::string &name) {
  size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' || name[i] == '-' ||
                             name[i] == '.'))
    ++i;
  return i > 0 && i < name.size() && name[i] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool is_local_name(const std::string &name) {
  // Plain paths count as local. With a scheme, just a file URL with an empty host or localhost
  // does; a URL that cannot be parsed is not local.
  if (!has_scheme(name)) return true;
  try {
    XString x = to_x(name);
    xc::XMLURL url(x.c_str());
    const XMLCh *host = url.getHost();
    return url.getProtocol() == xc::XMLURL::File &&
           (!host || !*host || xc::XMLString::equals(host, u"localhost"));
  } catch (...) {
    return false;
  }
}

namespace {

// An input source of no bytes under the reference's system id.
xc::InputSource *empty_source(const XMLCh *sys) {
  // Static because the input source does not adopt the buffer (the false below) and reads it after
  // this function has returned.
  static const XMLByte nothing[1] = {0};
  return new xc::MemBufInputSource(nothing, 0, sys ? sys : u"", false);
}

// What a reference that may not be read resolves to. An empty text does
// for a DTD or an entity, but as a schema it is a fatal error that ends
// the parse; a schema resolves to nothing instead, and the library goes on
// without it as it does for a schema file that is missing.
xc::InputSource *refused(const xc::XMLResourceIdentifier *ri, const XMLCh *sys) {
  switch (ri->getResourceIdentifierType()) {
    case xc::XMLResourceIdentifier::SchemaGrammar:
    case xc::XMLResourceIdentifier::SchemaImport:
    case xc::XMLResourceIdentifier::SchemaInclude:
    case xc::XMLResourceIdentifier::SchemaRedefine:
      return nullptr;
    default:
      return empty_source(sys);
  }
}

}  // namespace

xc::InputSource *LocalOnlyResolver::resolveEntity(xc::XMLResourceIdentifier *ri) {
  const XMLCh *sys = ri->getSystemId();
  // With local_ off no reference is read at all; with it on, the steps below sort the reference by
  // its own scheme first and then by that of its base.
  if (!local_ || !sys || !*sys) return refused(ri, sys);
  const XMLCh *base = ri->getBaseURI();
  try {
    const std::string sys8 = to_utf8(sys), base8 = to_utf8(base);
    // A reference with its own scheme is judged alone, since the base plays no part in resolving
    // it.
    if (has_scheme(sys8)) {
      if (!is_local_name(sys8)) return refused(ri, sys);
      return new xc::URLInputSource(xc::XMLURL(sys));
    }
    // An absolute path under a URL base is opened as a path of its own, even if the base is
    // remote.
    if (!base8.empty() && has_scheme(base8) && !xc::XMLPlatformUtils::isRelative(sys)) {
      return new xc::LocalFileInputSource(sys);
    }
    if (!base8.empty() && has_scheme(base8)) {
      if (!is_local_name(to_utf8(base))) return refused(ri, sys);
      xc::XMLURL url(base, sys);
      // The combined URL is checked again, since it is the one that gets opened.
      if (url.getProtocol() != xc::XMLURL::File) return refused(ri, sys);
      return new xc::URLInputSource(url);
    }
    // The base is a plain path here, and the library resolves the reference against it.
    if (base && *base) return new xc::LocalFileInputSource(base, sys);
    return new xc::LocalFileInputSource(sys);
  } catch (const xc::OutOfMemoryException &) {
    // Exhausted memory, and a panic, which uses the same exception, must end the parse; treating
    // them as a refused reference would hide them.
    throw;
  } catch (...) {
    return refused(ri, sys);
  }
}

// ---- native counterparts

namespace {

struct Native {
  void *p;
  NativeKind kind;
};
// The registry from heap id to native pointer that native_of_id goes by. An entry lasts from
// set_native to forget_native and does not own the pointer.
std::unordered_map<KWO_HVID, Native> g_native;

// Gives the class that declares the pointer tag as well as the tag, because fields are found per
// class part. Subclasses of a node share KWOFFXMLDOMNODE's tag.
const char *pointer_tag(NativeKind kind, const char **cls) {
  switch (kind) {
    case NK_NODE: *cls = "KWOFFXMLDOMNODE"; return "_KWOFFXMLDOMNODEDOMNODE";
    case NK_MAP: *cls = "KWOFFXMLDOMNAMEDNODEMAP"; return "_KWOFFXMLDOMNAMEDNODEMAPNODE";
    case NK_LIST: *cls = "KWOFFXMLDOMNODELIST"; return "_KWOFFXMLDOMNODELISTNODE";
    case NK_ITERATOR: *cls = "KWOFFXMLDOMNODEITERATOR"; return "_KWOFFXMLDOMNODEITERATORNODE";
    case NK_WALKER: *cls = "KWOFFXMLDOMTREEWALKER"; return "_KWOFFXMLDOMTREEWALKERNODE";
  }
  *cls = nullptr;
  return nullptr;
}

// Locates the part of the object that belongs to class cls, also when the object is of a subclass.
kwo_module::ClassPart part_of(KWO_HVID id, const char *cls) {
  return kwo_module::ClassPart(class_def(cls), cls, KWO_ObjGetInstanceData(nullptr, id, cls, 1));
}

}  // namespace

void set_native(KWO_HVID id, NativeKind kind, void *p) {
  // Overwrites an earlier entry for the id, so an object stands for one native at a time.
  g_native[id] = Native{p, kind};
  const char *cls = nullptr;
  const char *tag = pointer_tag(kind, &cls);
  *part_of(id, cls).field<KWO_LONG64>(tag) = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(p));
}

void forget_native(KWO_HVID id) { g_native.erase(id); }

void *native_of_id(KWO_HVID id, NativeKind kind) {
  auto it = g_native.find(id);
  // The kind must match, because the pointer is untyped: a map taken for a node would be cast to
  // the wrong class.
  if (it == g_native.end() || it->second.kind != kind) return nullptr;
  return it->second.p;
}

// The checked lookup for methods: it gives a pointer that is not null or raises INVALID_STATE_ERR.
// An object whose document object has been destroyed fails too, though its registry entry may
// still be there.
void *native_of(KWO_VARIABLE *self, NativeKind kind) {
  KWO_HVID id = obj_id(self);
  void *p = native_of_id(id, kind);
  // The native node lives as long as its document object's native document.
  if (p && !exists(*dom_fields(id).document)) p = nullptr;
  if (!p) {
    KWO_MessageFromBlock(g_block, M_XMLDOM_EXCEPTION, MSG_LONGJMP, "INVALID_STATE_ERR",
                         "The object does not stand for a node of a document.");
  }
  return p;
}

// Returns pointers into the object's instance data, not copies, so writes through them change the
// object. The code below fetches them again after creating or destroying other objects instead of
// holding on to them.
DomFields dom_fields(KWO_HVID id) {
  kwo_module::ClassPart p = part_of(id, "KWOFFXMLDOMOBJECT");
  return DomFields{p.field<KWO_INT>("KWOFFXMLDOMVERSION"), p.field<KWO_ULONG>("_KWOFFXMLDOMOWNEDNODES"),
                   p.field<KWO_ULONG>("_KWOFFXMLDOMOWNER"), p.field<KWO_ULONG>("_KWOFFXMLDOMDOCUMENT")};
}

void dom_init_fields(KWO_HVID self) {
  DomFields f = dom_fields(self);
  *f.version = 920;
  // A new object starts without a native, whatever was registered under its id. The no-save flag
  // goes with this, since native pointers mean nothing outside the running process.
  forget_native(self);
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(self)) hv->flags |= KWO_HV_NOSAVE;
}

// ---- hand-out and ownership

const char *const kDocumentClass = "KWOFFXMLDOMDOCUMENT";

const char *class_for_type(int t) {
  static const char *const names[] = {nullptr,
                                      "KWOFFXMLDOMELEMENT",
                                      "KWOFFXMLDOMATTR",
                                      "KWOFFXMLDOMTEXT",
                                      "KWOFFXMLDOMCDATASECTION",
                                      "KWOFFXMLDOMENTITYREFERENCE",
                                      "KWOFFXMLDOMENTITY",
                                      "KWOFFXMLDOMPROCESSINGINSTRUCTION",
                                      "KWOFFXMLDOMCOMMENT",
                                      "KWOFFXMLDOMDOCUMENT",
                                      "KWOFFXMLDOMDOCUMENTTYPE",
                                      "KWOFFXMLDOMDOCUMENTFRAGMENT",
                                      "KWOFFXMLDOMNOTATION"};
  // The names sit at the DOM node type numbers, 1 for an element to 12 for a notation; another
  // number falls back to the general node class.
  return t >= 1 && t <= 12 ? names[t] : "KWOFFXMLDOMNODE";
}

// Creates an object through the language's own constructor call. The caller gets the reference in
// *tmp and must return or free it, even when the id is 0.
KWO_HVID new_object(const char *cls, KWO_VARIABLE **tmp) {
  KWO_VARIABLE *name = KWO_StrToSTRING(cls);
  KWO_VARIABLE *argv[1] = {name};
  KWO_VARIABLE *r;
  try {
    r = KWO_ObjNew(1, argv, nullptr);
  } catch (...) {
    // A failing constructor leaves by exception, so the name is freed on this path too before the
    // error goes on.
    KWO_Deltmp(name);
    throw;
  }
  KWO_Deltmp(name);
  KWO_HVID id = r->value.hvid;
  if (KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr) hv->flags |= KWO_HV_EXEMPT;
  *tmp = r;
  return id;
}

namespace {

KWO_HVID owned_container(KWO_HVID owner_obj) {
  DomFields f = dom_fields(owner_obj);
  // The container is made on first need and reused while it exists; if it was destroyed from
  // elsewhere, a new one takes its place.
  if (*f.owned && exists(*f.owned)) return *f.owned;
  KWO_VARIABLE *t = nullptr;
  KWO_HVID c = new_object("KWO_CONTAINER", &t);
  // Frees just the reference; the container itself stays in the heap and is reached through the
  // owned field.
  KWO_Deltmp(t);
  if (!c) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "no container for XML node objects");
  *dom_fields(owner_obj).owned = c;
  return c;
}

void container_call(void (*fn)(int, KWO_VARIABLE **, char *), KWO_HVID cont, KWO_HVID obj) {
  KWO_VARIABLE c{}, o{};
  c.type = o.type = TYP_OBJREF;
  c.value.hvid = cont;
  o.value.hvid = obj;
  KWO_VARIABLE *argv[2] = {&c, &o};
  fn(2, argv, nullptr);
}

}  // namespace

// Returns the container's id, which the caller must store as the object's owner; this function
// leaves that field alone.
KWO_HVID add_owned(KWO_HVID owner_obj, KWO_HVID obj) {
  KWO_HVID c = owned_container(owner_obj);
  container_call(KWO_ContainerAdd, c, obj);
  return c;
}

void container_remove(KWO_HVID cont, KWO_HVID obj) {
  // Either one may already be gone during a teardown, and then there is nothing to take out.
  if (exists(cont) && exists(obj)) container_call(KWO_ContainerRemove, cont, obj);
}

void move_object(KWO_HVID obj, KWO_HVID new_owner_obj) {
  DomFields f = dom_fields(obj);
  // Taken out of the old container before joining the new one, so two containers do not both
  // claim, and later destroy, the same object.
  if (*f.owner) container_remove(*f.owner, obj);
  KWO_HVID c = add_owned(new_owner_obj, obj);
  *dom_fields(obj).owner = c;
}

KWO_VARIABLE *hand_out_native(void *p, NativeKind kind, const char *cls, KWO_HVID owner_obj, KWO_HVID doc) {
  // A null native becomes a null object reference, which lets callers pass on a library result
  // such as "no next sibling" directly.
  if (!p) return KWO_GettmpObjRef(0);
  KWO_VARIABLE *t = nullptr;
  KWO_HVID id = new_object(cls, &t);
  if (!id) return t;
  // The object joins its owner's container before it is registered. The document and owner fields
  // follow; without the document, native_of would reject the object.
  KWO_HVID c = add_owned(owner_obj, id);
  set_native(id, kind, p);
  DomFields f = dom_fields(id);
  *f.document = doc;
  *f.owner = c;
  return t;
}

KWO_VARIABLE *hand_out(xc::DOMNode *n, const char *cls, KWO_HVID owner_obj, KWO_HVID doc) {
  if (!n) return KWO_GettmpObjRef(0);
  // With no class given, the node's own type chooses it.
  return hand_out_native(n, NK_NODE, cls ? cls : class_for_type(n->getNodeType()), owner_obj, doc);
}

// ---- destruction

namespace {

// Pointers into a live container's list fields. The two cursor fields are zeroed below whenever
// links are changed by hand, so that a remembered position does not outlive the list it was taken
// from.
struct ContainerView {
  KWO_ULONG *head, *tail;
  KWO_LONG *count;
  KWO_LONG64 *cursor_index, *cursor_node;
};

// The container must exist, since its heap variable is used untested; callers check with exists
// first. The structure comes from the object itself because class_def knows just this module's
// classes.
ContainerView container_view(KWO_HVID cont) {
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(cont);
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  kwo_module::ClassPart p(def, "KWO_CONTAINER", KWO_ObjGetInstanceData(nullptr, cont, "KWO_CONTAINER", 1));
  return ContainerView{p.field<KWO_ULONG>("PHEAD"), p.field<KWO_ULONG>("PTAIL"), p.field<KWO_LONG>("NLIST"),
                       p.field<KWO_LONG64>("KWO_CONTAINER_TOP"), p.field<KWO_LONG64>("KWO_CONTAINER_BOTTOM")};
}

// The (next, object) fields of a container link, or nulls when it is gone.
struct Link {
  KWO_ULONG *next = nullptr, *obj = nullptr;
};
Link link_of(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  // Both pointers are set or both are null, so testing next is enough for callers.
  if (!hv || !(hv->value.flags & VAR_STRUCT)) return {};
  static KWO_MEMINT off_next = -1, off_obj = -1;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  // The tag offsets are looked up on the first link met and reused for later ones, which share the
  // same structure.
  if (off_next < 0) {
    off_next = KWO_StructTagInfoByName(def, "PNEXT", MSG_LONGJMP, nullptr);
    off_obj = KWO_StructTagInfoByName(def, "OOBJ", MSG_LONGJMP, nullptr);
  }
  UCHAR *d = hv->value.value.s.arr->data;
  return Link{reinterpret_cast<KWO_ULONG *>(d + off_next), reinterpret_cast<KWO_ULONG *>(d + off_obj)};
}

// Guards dom_fields: a container can hold objects of other classes, which lack the ownership
// fields.
bool is_dom_object(KWO_HVID id) {
  static KWO_IDENT *dom = nullptr;
  if (!exists(id)) return false;
  if (!dom) dom = KWO_IdentHash("KWOFFXMLDOMOBJECT", 0, 0, MSG_LONGJMP, nullptr);
  KWO_OBJDEF *cls = KWO_ObjClassOf(KWO_HeapVarHashFind(id));
  return cls && KWO_ObjContainsClassByID(cls, dom, MSG_RET);
}

}  // namespace

void destroy_owned(KWO_HVID owner_obj) {
  DomFields f = dom_fields(owner_obj);
  // The field is cleared before the destroy, so nothing that runs during it finds the dying
  // container here, and a second call does nothing.
  KWO_HVID c = *f.owned;
  *f.owned = 0;
  if (c) destroy(c);
}

// Teardown of one object: it is unregistered, taken out of its owner's container, and then what it
// holds is either moved to the document or destroyed with it.
void dom_object_cleanup(KWO_HVID self) {
  forget_native(self);
  DomFields f = dom_fields(self);
  if (*f.owner) {
    // Keeps the owner's container from holding the id of a dead object. Objects detached by the
    // flattening below have owner 0 and skip this.
    container_remove(*f.owner, self);
    *f.owner = 0;
  }
  KWO_HVID own = *f.owned;
  if (!own) return;
  if (!exists(own)) {
    *f.owned = 0;
    return;
  }
  KWO_HVID doc = *f.document;
  // The document itself is excluded, as moving its objects to itself would lead nowhere; its
  // holdings go on to be destroyed.
  if (doc != self && exists(doc)) {
    auto *policy = kwo_module::ClassPart(class_def(kDocumentClass), kDocumentClass,
                                         KWO_ObjGetInstanceData(nullptr, doc, kDocumentClass, 1))
                       .field<KWO_INT>("NODE_DESTRUCTION_POLICY");
    if (*policy == 1) {
      // Every handed-out object moves to the document.
      std::vector<KWO_HVID> held;
      // The ids are collected first and moved afterwards, because move_object unlinks entries from
      // the very list being walked.
      ContainerView v = container_view(own);
      for (KWO_ULONG l = *v.head; l;) {
        Link k = link_of(l);
        if (!k.next) break;
        held.push_back(*k.obj);
        l = *k.next;
      }
      for (KWO_HVID o : held)
        if (is_dom_object(o)) move_object(o, doc);
    }
  }
  // Flatten: every object held below this one joins this container, detached.
  ContainerView v = container_view(own);
  *v.cursor_index = 0;
  *v.cursor_node = 0;
  // One destroy then takes down the whole subtree. Left nested, each object's cleanup would
  // destroy its own container in turn, and the calls would go as deep as the objects are nested.
  KWO_ULONG prev = 0, cur = *v.head;
  while (cur) {
    Link k = link_of(cur);
    if (!k.next) break;
    KWO_HVID o = *k.obj;
    if (is_dom_object(o)) {
      // With the owner at 0, the object's own cleanup will not search the container for itself
      // while that container is being destroyed.
      DomFields of = dom_fields(o);
      *of.owner = 0;
      KWO_HVID sub = *of.owned;
      if (sub && exists(sub)) {
        ContainerView s = container_view(sub);
        // Splices the inner list in front of the current link. If this container holds A, B and
        // A's holds X, Y, then Y is linked to A, the head becomes X, and the count goes from 2 to
        // 4: X, Y, A, B.
        if (*s.count > 0 && *s.head && *s.tail) {
          KWO_ULONG sub_head = *s.head;
          Link tail = link_of(*s.tail);
          if (!tail.next) break;
          *tail.next = cur;
          // A link before the current one is pointed at the inner head; at the front of the list,
          // the container's head takes that part.
          if (prev) *link_of(prev).next = sub_head;
          else *v.head = sub_head;
          *v.count += *s.count;
          *s.head = *s.tail = 0;
          *s.count = 0;
          *s.cursor_index = 0;
          *s.cursor_node = 0;
          // The inner container has been emptied above, so this destroys the container alone and
          // not the objects just moved.
          destroy(sub);
          *dom_fields(o).owned = 0;
          v = container_view(own);
          // Resumes at the first spliced link, with prev unchanged, so that the new objects are
          // flattened too. In the example X and Y come next, then A again, now without a
          // container, and then B.
          cur = sub_head;
          continue;
        }
        // Reached when the inner container has no entries to splice.
        destroy(sub);
      }
      *dom_fields(o).owned = 0;
    }
    // prev advances just here, past a link whose object holds nothing more.
    prev = cur;
    cur = *k.next;
  }
  destroy(own);
  *dom_fields(self).owned = 0;
}

}  // namespace kwo_xml

// ---- the entry

extern "C" KWO_EXPORT int KWO_Load(void) {
  using namespace kwo_xml;
  // The entry can run again in the same process, and a second filling would list the routines
  // twice.
  if (g_functions.empty()) {
    dom_tables(g_functions, g_procedures);
    sax_tables(g_functions, g_procedures);
  }
  // Built on the first call, after the tables are filled, so the data pointers and sizes it
  // records are final.
  static const kwo_module::Spec spec{structures,
                                     KWO_MODULE_COUNT(structures),
                                     nullptr,
                                     "KWO_MBLK_XML",
                                     messages,
                                     KWO_MODULE_COUNT(messages),
                                     &g_block,
                                     start_library,
                                     g_functions.data(),
                                     static_cast<int>(g_functions.size()),
                                     g_procedures.data(),
                                     static_cast<int>(g_procedures.size())};
  return kwo_module::load(spec);
}
