// libxml2 tree helpers of the HWPX library.
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>

#include "lib/base/errors.h"
#include "lib/base/text.h"
#include "lib/hwpx/hwpx.h"

namespace zl::hwpx::xml {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool is_text_node(const xmlNode* n) {
  return n && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE);
}

std::string content_of(const xmlNode* n) { return n->content ? C(n->content) : ""; }

xmlNode* new_text(xmlDoc* d, std::string_view s) {
  xmlNode* t = xmlNewDocTextLen(d, reinterpret_cast<const xmlChar*>(s.data()),
                                static_cast<int>(s.size()));
  if (!t) throw std::bad_alloc();
  return t;
}

// Prefix we give a namespace that is not in scope where it is needed.
const char* usual_prefix(const char* href) {
  if (!std::strcmp(href, HP_NS)) return "hp";
  if (!std::strcmp(href, HS_NS)) return "hs";
  if (!std::strcmp(href, HH_NS)) return "hh";
  if (!std::strcmp(href, HC_NS)) return "hc";
  return nullptr;
}

// The namespace of `href` in scope at `at`; for an attribute it must have a
// prefix. Declared on `decl_on` when nothing in scope fits.
xmlNs* resolve_ns(xmlDoc* d, xmlNode* at, xmlNode* decl_on, const xmlChar* href,
                  const xmlChar* want_prefix, bool for_attr) {
  if (want_prefix || !for_attr) {
    xmlNs* ns = xmlSearchNs(d, at, want_prefix);
    if (ns && ns->href && xmlStrEqual(ns->href, href)) return ns;
  }
  xmlNs* ns = xmlSearchNsByHref(d, at, href);
  if (ns && !(for_attr && !ns->prefix)) return ns;
  const xmlChar* prefix = want_prefix;
  if (!prefix) prefix = X(usual_prefix(C(href)) ? usual_prefix(C(href)) : "ns0");
  return xmlNewNs(decl_on, href, prefix);
}

// Links `n` right after `after`, or else as the last child of `parent`.
void place_node(xmlNode* n, xmlNode* parent, xmlNode* after) {
  if (after) xmlAddNextSibling(after, n);
  else xmlAddChild(parent, n);
}

// Copies `s` into `d` as a new node placed by place_node, which links it
// into the destination tree before its content is copied, so that namespace
// look-ups see the destination's scope.
xmlNode* copy_node(const xmlNode* s, xmlDoc* d, xmlNode* parent, xmlNode* after) {
  xmlNode* n = nullptr;
  switch (s->type) {
    case XML_ELEMENT_NODE: {
      n = xmlNewDocNode(d, nullptr, s->name, nullptr);
      if (!n) throw std::bad_alloc();
      place_node(n, parent, after);
      // Declarations of the source that the destination scope does not
      // already provide.
      for (const xmlNs* ns = s->nsDef; ns; ns = ns->next) {
        xmlNs* have = xmlSearchNs(d, n, ns->prefix);
        if (!(have && have->href && ns->href && xmlStrEqual(have->href, ns->href)))
          xmlNewNs(n, ns->href, ns->prefix);
      }
      if (s->ns && s->ns->href)
        xmlSetNs(n, resolve_ns(d, n, n, s->ns->href, s->ns->prefix, false));
      for (const xmlAttr* a = s->properties; a; a = a->next) {
        xmlChar* v = xmlNodeListGetString(s->doc, a->children, 1);
        std::string value = v ? C(v) : "";
        xmlFree(v);
        xmlNs* ans = nullptr;
        if (a->ns && a->ns->href) ans = resolve_ns(d, n, n, a->ns->href, a->ns->prefix, true);
        // xmlNewNsProp stores the value as text: no entity parsing.
        xmlNewNsProp(n, ans, a->name, X(value.c_str()));
      }
      for (const xmlNode* c = s->children; c; c = c->next)
        copy_node(c, d, n, nullptr);
      return n;
    }
    case XML_TEXT_NODE:
      n = new_text(d, content_of(s));
      break;
    case XML_CDATA_SECTION_NODE: {
      std::string c = content_of(s);
      n = xmlNewCDataBlock(d, X(c.c_str()), static_cast<int>(c.size()));
      break;
    }
    case XML_COMMENT_NODE:
      n = xmlNewDocComment(d, s->content);
      break;
    case XML_PI_NODE:
      n = xmlNewDocPI(d, s->name, s->content);
      break;
    case XML_ENTITY_REF_NODE:
      n = xmlNewReference(d, s->name);
      break;
    default:
      return nullptr;
  }
  if (!n) throw std::bad_alloc();
  place_node(n, parent, after);  // a text node may be merged into its neighbour (and freed) here
  return nullptr;
}

int c14n_visible(void* root, xmlNodePtr node, xmlNodePtr parent) {
  // Namespace nodes carry their element as `parent`; xmlNs shares the
  // position of the type field with xmlNode.
  const xmlNode* n = node;
  if (!n) return 0;
  if (n->type == XML_NAMESPACE_DECL) n = parent;
  else if (n->type == XML_ATTRIBUTE_NODE) n = n->parent;
  for (; n; n = n->parent)
    if (n == root) return 1;
  return 0;
}

}  // namespace

void DocFree::operator()(xmlDoc* d) const noexcept {
  if (d) xmlFreeDoc(d);
}

void init() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

namespace {

// No entity substitution, no DTD loading, no network, default limits (no
// huge trees), blanks kept; problems are reported to us, not printed.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string label_of(std::string_view name) {
  return name.empty() ? std::string("XML") : std::string(name);
}

// Takes the result out of a parser context (freed here) and refuses what
// we do not open.
DocPtr finish_parse(xmlParserCtxtPtr ctxt, xmlDoc* d, const std::string& label) {
  std::string why;
  const bool ok = d && ctxt->wellFormed;
  if (!ok) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    if (e && e->message) why = text::rstrip(e->message);
  }
  xmlFreeParserCtxt(ctxt);
  if (!ok) {
    if (d) xmlFreeDoc(d);
    throw ValueError("XML 부분을 읽을 수 없습니다: " + label + (why.empty() ? "" : " (" + why + ")"));
  }
  DocPtr doc(d);
  if (doc->intSubset || doc->extSubset)
    throw ValueError("XML 부분에 문서 형식 선언(DTD)이 있어 열지 않습니다: " + label);
  if (!xmlDocGetRootElement(doc.get()))
    throw ValueError("XML 부분에 루트 요소가 없습니다: " + label);
  return doc;
}

}  // namespace

DocPtr parse(std::string_view bytes, std::string_view name) {
  init();
  const std::string label = label_of(name);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    throw ValueError("XML 부분이 너무 큽니다: " + label);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  xmlDoc* d = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                nullptr, PARSE_OPTIONS);
  return finish_parse(ctxt, d, label);
}

DocPtr parse_member(const zip::Reader& r, const zip::Entry& e) {
  // Unpacked whole and parsed in one piece: libxml2 reads a whole buffer
  // faster than one fed in pieces (1.3x at 1.7 MB, 1.6x at 27 MB), and the
  // text goes as soon as its tree stands, so the peak is one part's text
  // beside its tree, as for any parse of an unpacked part.
  return parse(r.read(e), e.name);
}

std::string serialize(const xmlDoc* doc) {
  // Written straight into the string: a large part is not held twice.
  std::string out;
  auto write = [](void* ctx, const char* buf, int len) -> int {
    static_cast<std::string*>(ctx)->append(buf, static_cast<std::size_t>(len));
    return len;
  };
  xmlSaveCtxtPtr sc = xmlSaveToIO(write, nullptr, &out, "UTF-8", 0);
  if (!sc) throw std::bad_alloc();
  long rc = xmlSaveDoc(sc, const_cast<xmlDoc*>(doc));
  if (xmlSaveClose(sc) < 0 || rc < 0) throw RuntimeError("XML serialisation failed");
  return out;
}

std::string canonical(const xmlNode* el) {
  xmlOutputBufferPtr ob = xmlAllocOutputBuffer(nullptr);
  if (!ob) throw std::bad_alloc();
  int rc = xmlC14NExecute(el->doc, c14n_visible, const_cast<xmlNode*>(el), XML_C14N_1_0,
                          nullptr, 1, ob);
  std::string out;
  if (rc >= 0) {
    const xmlChar* content = xmlOutputBufferGetContent(ob);
    out.assign(C(content), xmlOutputBufferGetSize(ob));
  }
  xmlOutputBufferClose(ob);
  if (rc < 0) throw RuntimeError("canonical XML failed");
  return out;
}

bool is(const xmlNode* n, const char* ns, const char* local) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         !std::strcmp(C(n->name), local) && !std::strcmp(C(n->ns->href), ns);
}

std::string_view local_name(const xmlNode* n) {
  if (!n || n->type != XML_ELEMENT_NODE) return {};
  return C(n->name);
}

std::vector<xmlNode*> children(const xmlNode* n) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

std::vector<xmlNode*> children(const xmlNode* n, const char* ns, const char* local) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (is(c, ns, local)) out.push_back(c);
  return out;
}

xmlNode* first_child(const xmlNode* n, const char* ns, const char* local) {
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (is(c, ns, local)) return c;
  return nullptr;
}

std::vector<xmlNode*> descendants(const xmlNode* n, const char* ns, const char* local) {
  std::vector<xmlNode*> out;
  if (!n) return out;
  // Iterative pre-order walk: element depth is bounded by the parser, but
  // trees built in memory are not.
  const xmlNode* c = n->children;
  while (c) {
    if (is(c, ns, local)) out.push_back(const_cast<xmlNode*>(c));
    if (c->type == XML_ELEMENT_NODE && c->children) {
      c = c->children;
      continue;
    }
    while (c && !c->next) {
      c = c->parent;
      if (c == n) c = nullptr;
    }
    if (c) c = c->next;
  }
  return out;
}

xmlNode* ancestor(const xmlNode* n, const char* ns, const char* local) {
  for (xmlNode* p = n ? n->parent : nullptr; p; p = p->parent)
    if (is(p, ns, local)) return p;
  return nullptr;
}

std::optional<std::string> attr(const xmlNode* el, const char* name) {
  if (!el || el->type != XML_ELEMENT_NODE) return std::nullopt;
  xmlAttr* a = xmlHasNsProp(el, X(name), nullptr);
  if (!a) return std::nullopt;
  xmlChar* v = xmlNodeListGetString(el->doc, a->children, 1);
  std::string out = v ? C(v) : "";
  xmlFree(v);
  return out;
}

std::string attr_or(const xmlNode* el, const char* name, std::string_view dflt) {
  auto v = attr(el, name);
  return v ? *v : std::string(dflt);
}

bool has_attr(const xmlNode* el, const char* name) {
  return el && xmlHasNsProp(el, X(name), nullptr) != nullptr;
}

void set_attr(xmlNode* el, const char* name, std::string_view value) {
  check_xml_text(value);
  std::string v(value);
  // xmlSetProp stores the value as text (escaped on output).
  xmlSetNsProp(el, nullptr, X(name), X(v.c_str()));
}

void remove_attr(xmlNode* el, const char* name) {
  if (xmlAttr* a = xmlHasNsProp(el, X(name), nullptr)) xmlRemoveProp(a);
}

std::optional<std::string> text(const xmlNode* el) {
  const xmlNode* c = el ? el->children : nullptr;
  if (!is_text_node(c)) return std::nullopt;
  std::string out;
  for (; is_text_node(c); c = c->next) out += content_of(c);
  return out;
}

void set_text(xmlNode* el, std::string_view s) {
  check_xml_text(s);
  while (is_text_node(el->children)) remove(el->children);
  if (s.empty()) return;
  xmlNode* t = new_text(el->doc, s);
  if (el->children) xmlAddPrevSibling(el->children, t);
  else xmlAddChild(el, t);
}

std::optional<std::string> tail(const xmlNode* el) {
  const xmlNode* c = el ? el->next : nullptr;
  if (!is_text_node(c)) return std::nullopt;
  std::string out;
  for (; is_text_node(c); c = c->next) out += content_of(c);
  return out;
}

void set_tail(xmlNode* el, std::string_view s) {
  check_xml_text(s);
  while (is_text_node(el->next)) remove(el->next);
  if (s.empty()) return;
  xmlAddNextSibling(el, new_text(el->doc, s));
}

std::string inner_text(const xmlNode* el) {
  std::string out;
  if (!el) return out;
  const xmlNode* c = el->children;
  while (c) {
    if (is_text_node(c)) out += content_of(c);
    if (c->type == XML_ELEMENT_NODE && c->children) {
      c = c->children;
      continue;
    }
    while (c && !c->next) {
      c = c->parent;
      if (c == el) c = nullptr;
    }
    if (c) c = c->next;
  }
  return out;
}

xmlNode* new_element(xmlNode* context, const char* ns, const char* local) {
  xmlDoc* d = context->doc;
  xmlNode* n = xmlNewDocNode(d, nullptr, X(local), nullptr);
  if (!n) throw std::bad_alloc();
  if (ns) {
    xmlNs* found = xmlSearchNsByHref(d, context, X(ns));
    if (!found) {
      const char* p = usual_prefix(ns);
      found = xmlNewNs(n, X(ns), p ? X(p) : nullptr);
    }
    xmlSetNs(n, found);
  }
  return n;
}

xmlNode* append(xmlNode* parent, xmlNode* child) {
  xmlUnlinkNode(child);
  xmlAddChild(parent, child);
  return child;
}

xmlNode* insert_after(xmlNode* ref, xmlNode* node) {
  xmlUnlinkNode(node);
  xmlAddNextSibling(ref, node);
  return node;
}

xmlNode* insert_before(xmlNode* ref, xmlNode* node) {
  xmlUnlinkNode(node);
  xmlAddPrevSibling(ref, node);
  return node;
}

void remove(xmlNode* n) {
  if (!n) return;
  xmlUnlinkNode(n);
  xmlFreeNode(n);
}

void remove_children(xmlNode* el) {
  while (el->children) remove(el->children);
}

void remove_children(xmlNode* el, const char* ns, const char* local) {
  for (xmlNode* c : children(el, ns, local)) remove(c);
}

xmlNode* insert_copy_after(const xmlNode* src, xmlNode* ref) {
  return copy_node(src, ref->doc, nullptr, ref);
}

xmlNode* append_copy(const xmlNode* src, xmlNode* parent) {
  return copy_node(src, parent->doc, parent, nullptr);
}

bool is_xml_text(std::string_view s) {
  if (!text::is_valid_utf8(s)) return false;
  for (char32_t cp : text::to_u32(s)) {
    bool ok = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
              (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!ok) return false;
  }
  return true;
}

void check_xml_text(std::string_view s) {
  if (!is_xml_text(s))
    throw ValueError("문서에 넣을 수 없는 문자(제어 문자 또는 잘못된 UTF-8)가 들어 있습니다.");
}

}  // namespace zl::hwpx::xml
