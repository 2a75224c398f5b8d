// Package comparison: a filled package against the form it came from, entry
// by entry and, in the section parts, cell by cell.
#include <libxml/tree.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fill/integrity.h"
#include "fill/integrity/detail.h"
#include "lib/base/regex.h"
#include "lib/base/text.h"
#include "lib/zip/zip.h"

namespace integrity {

namespace xml = zl::hwpx::xml;
using zl::hwpx::HC_NS;
using zl::hwpx::HP_NS;

const zl::rx::Regex& SECTION() {
  static const zl::rx::Regex re(R"(Contents/section\d+\.xml$)");
  return re;
}

const zl::rx::Regex& VOLATILE() {
  static const zl::rx::Regex re(
      R"((Preview/|META-INF/manifest|META-INF/rhwp-hwp5-origin|settings\.xml$|version\.xml$))");
  return re;
}

namespace {

bool is_text(const xmlNode* n) {
  return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

std::set<std::string> names_of(const zl::zip::Reader& z) {
  std::set<std::string> out;
  for (const auto& e : z.entries()) out.insert(e.name);
  return out;
}

bool is_volatile(const std::string& name) { return VOLATILE().search(name).has_value(); }

// The tree of a part given parsed with its package, or nullptr.
const xmlDoc* given(const Package& p, const std::string& name) {
  const auto it = p.parsed.find(name);
  return it == p.parsed.end() ? nullptr : it->second;
}

// The element children, comments and processing instructions of `n` (text
// is never a child).
std::vector<xmlNode*> child_nodes(const xmlNode* n) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = n->children; c; c = c->next) {
    if (!is_text(c)) out.push_back(c);
  }
  return out;
}

bool same_str(const xmlChar* a, const xmlChar* b) {
  if (!a || !b) return a == b;
  return xmlStrEqual(a, b);
}

bool same_ns(const xmlNs* a, const xmlNs* b) {
  if (!a || !b) return a == b;
  return same_str(a->prefix, b->prefix) && same_str(a->href, b->href);
}

bool same_ns_list(const xmlNs* a, const xmlNs* b) {
  for (; a && b; a = a->next, b = b->next) {
    if (!same_ns(a, b)) return false;
  }
  return !a && !b;
}

bool same_attrs(const xmlAttr* a, const xmlAttr* b) {
  for (; a && b; a = a->next, b = b->next) {
    if (!same_str(a->name, b->name) || !same_ns(a->ns, b->ns)) return false;
    const xmlNode* x = a->children;
    const xmlNode* y = b->children;
    for (; x && y; x = x->next, y = y->next) {
      if (x->type != XML_TEXT_NODE || y->type != XML_TEXT_NODE || !same_str(x->content, y->content)) return false;
    }
    if (x || y) return false;
  }
  return !a && !b;
}

bool is_lineseg(const xmlNode* n) { return xml::is(n, HP_NS, "linesegarray"); }

// The children that _own keeps: line-layout records and the text right
// after each are left out; below a cell other than the top one only the
// text before its first child stays.
std::vector<const xmlNode*> kept_children(const xmlNode* n, bool emptied) {
  std::vector<const xmlNode*> out;
  bool after_removed = false;
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (is_text(c)) {
      if (!after_removed) out.push_back(c);
      continue;
    }
    if (emptied) break;
    after_removed = is_lineseg(c);
    if (!after_removed) out.push_back(c);
  }
  return out;
}

// True when the _own copies of a and b are certainly equal: the same nodes
// with the same names, namespaces, declarations, attributes in the same
// order and the same characters. False may still mean equal canonical forms
// (attribute order, CDATA for text); the caller then compares those.
bool same_own(const xmlNode* a, const xmlNode* b, bool top) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      return same_str(a->content, b->content);
    case XML_PI_NODE:
      return same_str(a->name, b->name) && same_str(a->content, b->content);
    case XML_ELEMENT_NODE:
      break;
    default:
      return false;
  }
  if (!same_str(a->name, b->name) || !same_ns(a->ns, b->ns) || !same_ns_list(a->nsDef, b->nsDef) ||
      !same_attrs(a->properties, b->properties)) {
    return false;
  }
  bool emptied = !top && xml::is(a, HP_NS, "tc");
  std::vector<const xmlNode*> ka = kept_children(a, emptied), kb = kept_children(b, emptied);
  if (ka.size() != kb.size()) return false;
  for (std::size_t i = 0; i < ka.size(); ++i) {
    if (!same_own(ka[i], kb[i], false)) return false;
  }
  return true;
}

// Canonical forms of the _own copies differ; the structural test first
// spares the copies of every part that did not change.
bool own_differs(const xmlNode* a, const xmlNode* b) {
  if (same_own(a, b, true)) return false;
  xml::DocPtr oa = _own(a), ob = _own(b);
  return xml::canonical(xmlDocGetRootElement(oa.get())) != xml::canonical(xmlDocGetRootElement(ob.get()));
}

}  // namespace

std::string clark(const xmlNode* n) {
  const xmlNs* ns = n->ns;
  std::string local = n->name ? reinterpret_cast<const char*>(n->name) : "";
  if (!ns || !ns->href) return local;
  return "{" + std::string(reinterpret_cast<const char*>(ns->href)) + "}" + local;
}

Removed::~Removed() {
  for (xmlNode* n : nodes_) xmlFreeNode(n);
}

void Removed::take_with_tail(xmlNode* n) {
  while (n->next && is_text(n->next)) {
    xmlNode* t = n->next;
    xmlUnlinkNode(t);
    nodes_.push_back(t);
  }
  xmlUnlinkNode(n);
  nodes_.push_back(n);
}

xmlNode* _strip(xmlNode* el) {
  std::vector<xmlNode*> found = xml::descendants(el, HP_NS, "linesegarray");
  Removed gone;
  for (xmlNode* n : found) gone.take_with_tail(n);
  return el;
}

xml::DocPtr _own(const xmlNode* el) {
  xml::DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!doc) throw std::bad_alloc();
  // Copied into the new document, the element declares on itself the
  // namespaces it and its content use that were declared above it.
  xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(el), doc.get(), 1);
  if (!copy) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), copy);
  std::vector<xmlNode*> cells = xml::descendants(copy, HP_NS, "tc");
  {
    Removed gone;
    for (xmlNode* tc : cells) {
      for (xmlNode* c : child_nodes(tc)) gone.take_with_tail(c);
    }
  }
  _strip(copy);
  return doc;
}

std::string _canon(std::string_view data) {
  xml::DocPtr doc = xml::parse(data);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::vector<xmlNode*> brushes = xml::descendants(root, HC_NS, "fillBrush");
  if (xml::is(root, HC_NS, "fillBrush")) brushes.insert(brushes.begin(), root);
  {
    Removed gone;
    for (xmlNode* fb : brushes) {
      if (fb == root) continue;  // the document element itself stays
      std::vector<xmlNode*> kids = child_nodes(fb);
      if (kids.size() != 1 || !xml::is(kids[0], HC_NS, "winBrush")) continue;
      xmlNode* win = kids[0];
      if (xml::attr(win, "faceColor") != std::optional<std::string>("none")) continue;
      if (!child_nodes(win).empty()) continue;
      gone.take_with_tail(fb);
    }
  }
  _strip(root);
  return xml::canonical(root);
}

ProblemList compare(const std::filesystem::path& orig_path, const std::filesystem::path& out_path,
                    const std::optional<AllowedCells>& allowed) {
  zl::zip::Reader za = zl::zip::Reader::open(orig_path);
  zl::zip::Reader zb = zl::zip::Reader::open(out_path);
  return compare(Package{za, {}}, Package{zb, {}}, allowed);
}

ProblemList compare(const Package& orig, const Package& made, const std::optional<AllowedCells>& allowed) {
  const zl::zip::Reader& za = orig.zip;
  const zl::zip::Reader& zb = made.zip;
  check_zip(za);
  check_zip(zb);

  std::set<std::string> na = names_of(za), nb = names_of(zb);
  ProblemList out;
  for (const std::string& n : na) {
    if (!nb.count(n) && !is_volatile(n)) out.push_back("빠진 파일: " + n);
  }
  for (const std::string& n : nb) {
    if (!na.count(n) && !is_volatile(n)) out.push_back("새로 생긴 파일: " + n);
  }

  for (const std::string& name : na) {
    if (!nb.count(name) || is_volatile(name)) continue;
    const bool section = SECTION().search(name).has_value();
    const xmlDoc* ta = section ? given(orig, name) : nullptr;
    const xmlDoc* tb = section ? given(made, name) : nullptr;
    // A part given parsed was read whole, its size and checksum proven, when
    // it was parsed: different declared sizes or checksums already say that
    // its bytes differ, and reading them again would prove nothing new.
    const zl::zip::Entry& ea = *za.find(name);
    const zl::zip::Entry& eb = *zb.find(name);
    std::string ba, bb;
    if (!(ta && tb && (ea.size != eb.size || ea.crc != eb.crc))) {
      ba = za.read(ea);
      bb = zb.read(eb);
      if (ba == bb) continue;
    }
    if (!zl::text::ends_with(name, ".xml") && !zl::text::ends_with(name, ".hpf")) {
      out.push_back("바뀐 파일: " + name);
      continue;
    }
    if (!section) {
      if (_canon(ba) != _canon(bb)) {
        out.push_back("서식 정의가 바뀜: " + name + " (글자·문단 모양, 스타일, 테두리 등)");
      }
      continue;
    }

    // Section part. The cell lists are taken from the parsed trees, which
    // are only read from here on: every edit happens on private copies.
    xml::DocPtr da, db;
    if (!ta) {
      da = xml::parse(ba, name);
      ta = da.get();
    }
    if (!tb) {
      db = xml::parse(bb, name);
      tb = db.get();
    }
    const xmlNode* ra = xmlDocGetRootElement(ta);
    const xmlNode* rb = xmlDocGetRootElement(tb);
    const std::vector<xmlNode*> ca = xml::descendants(ra, HP_NS, "tc");
    const std::vector<xmlNode*> cb = xml::descendants(rb, HP_NS, "tc");
    if (ca.size() != cb.size()) {
      out.push_back(name + ": 칸 수가 바뀜 " + std::to_string(ca.size()) + " → " +
                    std::to_string(cb.size()));
      continue;
    }
    if (own_differs(ra, rb)) out.push_back(name + ": 표 밖 본문·표 설정이 바뀜");
    static const std::set<int> none;
    const std::set<int>* ok = &none;
    if (allowed) {
      auto it = allowed->find(name);
      if (it != allowed->end()) ok = &it->second;
    }
    for (std::size_t i = 0; i < ca.size(); ++i) {
      if (ok->count(static_cast<int>(i))) {
        xml::DocPtr oa = _own(ca[i]), ob = _own(cb[i]);
        ProblemList lines = _cell_ok(xmlDocGetRootElement(oa.get()), xmlDocGetRootElement(ob.get()), name,
                                     static_cast<int>(i));
        out.insert(out.end(), lines.begin(), lines.end());
      } else if (own_differs(ca[i], cb[i])) {
        out.push_back(name + ": 값을 쓰지 않은 칸" + std::to_string(i) + "이 바뀜");
      }
    }
  }
  return out;
}

}  // namespace integrity
