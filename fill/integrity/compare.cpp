// Package comparison: a filled package against the form it came from, entry
// by entry and, in the section parts, cell by cell.
#include <libxml/tree.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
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

// What of a part was given with its package, or nullptr.
template <typename T>
const T* given(const std::map<std::string, const T*, std::less<>>& m, const std::string& name) {
  const auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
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

bool is_lineseg(const xmlNode* n) { return xml::is(n, HP_NS, "linesegarray"); }

// Steps through the children that _own keeps, without collecting them:
// line-layout records and the text right after each are left out; below a
// cell other than the top one only the text before its first child stays.
class KeptChildren {
 public:
  KeptChildren(const xmlNode* n, bool emptied) : c_(n->children), emptied_(emptied) {}
  // The next kept child, or nullptr after the last.
  const xmlNode* next() {
    while (c_) {
      const xmlNode* c = c_;
      c_ = c->next;
      if (is_text(c)) {
        if (!after_removed_) return c;
        continue;
      }
      if (emptied_) {
        c_ = nullptr;
        break;
      }
      after_removed_ = is_lineseg(c);
      if (!after_removed_) return c;
    }
    return nullptr;
  }

 private:
  const xmlNode* c_;
  bool emptied_;
  bool after_removed_ = false;
};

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

// Where a print goes: appended to a string, or checked piece by piece
// against a print made before (false at the first piece that differs).
struct Append {
  std::string& out;
  bool add(std::string_view piece) {
    out.append(piece.data(), piece.size());
    return true;
  }
};
struct Check {
  std::string_view want;
  bool add(std::string_view piece) {
    if (want.size() < piece.size() || std::memcmp(want.data(), piece.data(), piece.size()) != 0) return false;
    want.remove_prefix(piece.size());
    return true;
  }
};

template <typename Sink>
bool put(Sink& o, char tag) {
  return o.add(std::string_view(&tag, 1));
}

// A string with its terminating NUL, which no string holds; '0' for none.
template <typename Sink>
bool put(Sink& o, const xmlChar* s) {
  if (!s) return put(o, '0');
  const char* c = reinterpret_cast<const char*>(s);
  return put(o, '1') && o.add(std::string_view(c, std::strlen(c) + 1));
}

template <typename Sink>
bool put(Sink& o, const xmlNs* ns) {
  if (!ns) return put(o, 'n');
  return put(o, 's') && put(o, ns->prefix) && put(o, ns->href);
}

// Writes the node and what _own keeps below it, each item tagged and each
// string ended, so that the writing can be read back one way only. False at a node the structural test does not judge (an entity
// reference, an attribute value that is not plain text), or when the sink
// refuses a piece.
template <typename Sink>
bool print_into(const xmlNode* n, bool top, Sink& o) {
  switch (n->type) {
    case XML_TEXT_NODE:
      return put(o, 'T') && put(o, n->content);
    case XML_CDATA_SECTION_NODE:
      return put(o, 'C') && put(o, n->content);
    case XML_COMMENT_NODE:
      return put(o, 'M') && put(o, n->content);
    case XML_PI_NODE:
      return put(o, 'P') && put(o, n->name) && put(o, n->content);
    case XML_ELEMENT_NODE:
      break;
    default:
      return false;
  }
  if (!put(o, 'E') || !put(o, n->name) || !put(o, n->ns)) return false;
  for (const xmlNs* d = n->nsDef; d; d = d->next) {
    if (!put(o, 'd') || !put(o, d->prefix) || !put(o, d->href)) return false;
  }
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (!put(o, 'a') || !put(o, a->name) || !put(o, a->ns)) return false;
    for (const xmlNode* t = a->children; t; t = t->next) {
      if (t->type != XML_TEXT_NODE || !put(o, 't') || !put(o, t->content)) return false;
    }
  }
  KeptChildren kept(n, !top && xml::is(n, HP_NS, "tc"));
  for (const xmlNode* c = kept.next(); c; c = kept.next()) {
    if (!print_into(c, false, o)) return false;
  }
  return put(o, 'e');
}

// _same_own on two trees at hand, walked side by side (a print of each
// would only be compared).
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
  const bool emptied = !top && xml::is(a, HP_NS, "tc");
  KeptChildren ka(a, emptied), kb(b, emptied);
  for (;;) {
    const xmlNode* x = ka.next();
    const xmlNode* y = kb.next();
    if (!x || !y) return !x && !y;
    if (!same_own(x, y, false)) return false;
  }
}

// True when `b` prints as `pa` (nullptr: no print), checked as it is written.
bool prints_as(const xmlNode* b, const std::string* pa) {
  if (!pa) return false;
  Check c{*pa};
  return print_into(b, true, c) && c.want.empty();
}

// Canonical forms of the _own copies of a and b differ. Asked only where the
// structural test did not find them certainly equal, which spares the copies
// of every part that did not change.
bool canon_differs(const xmlNode* a, const xmlNode* b) {
  xml::DocPtr oa = _own(a), ob = _own(b);
  return xml::canonical(xmlDocGetRootElement(oa.get())) != xml::canonical(xmlDocGetRootElement(ob.get()));
}

// The form's side of one section part: its tree, or what `collect` took from
// its tree as read; then the part is parsed from its bytes only when a form
// of it is needed that was not collected. Without either it is parsed at
// once, as the comparison always did.
class FormSide {
 public:
  FormSide(const xmlDoc* tree, const SectionPrint* print, std::function<std::string()> bytes, std::string name)
      : print_(tree ? nullptr : print), bytes_(std::move(bytes)), name_(std::move(name)) {
    if (tree) use(tree);
    else if (!print_) parse();
  }
  std::size_t cell_count() const { return print_ ? print_->cells.size() : cells_.size(); }
  // _same_own of the root, resp. of cell i, and `b`.
  bool same_rest(const xmlNode* b) { return print_ ? prints_as(b, held(print_->rest)) : same_own(root_, b, true); }
  bool same_cell(std::size_t i, const xmlNode* b) {
    return print_ ? prints_as(b, held(print_->cells[i])) : same_own(cells_[i], b, true);
  }
  const xmlNode* root() {
    if (!root_) parse();
    return root_;
  }
  const xmlNode* cell(std::size_t i) {
    if (!root_) parse();
    return cells_[i];
  }
  // The root of cell i's _own copy, made (or read from its collected text)
  // into `holder`.
  const xmlNode* own(std::size_t i, xml::DocPtr& holder) {
    if (print_) {
      const auto it = print_->own.find(static_cast<int>(i));
      if (it != print_->own.end()) {
        holder = xml::parse(it->second, name_);
        return xmlDocGetRootElement(holder.get());
      }
    }
    holder = _own(cell(i));
    return xmlDocGetRootElement(holder.get());
  }

 private:
  void parse() {
    parsed_ = xml::parse(bytes_(), name_);
    use(parsed_.get());
  }
  void use(const xmlDoc* d) {
    root_ = xmlDocGetRootElement(d);
    cells_ = xml::descendants(root_, HP_NS, "tc");
  }
  static const std::string* held(const std::optional<std::string>& p) { return p ? &*p : nullptr; }

  const SectionPrint* print_;
  std::function<std::string()> bytes_;
  std::string name_;
  xml::DocPtr parsed_;
  const xmlNode* root_ = nullptr;
  std::vector<xmlNode*> cells_;
};

}  // namespace

bool _same_own(const xmlNode* a, const xmlNode* b) { return same_own(a, b, true); }

std::optional<std::string> _own_print(const xmlNode* el) {
  std::string o;
  Append sink{o};
  if (!print_into(el, true, sink)) return std::nullopt;
  return o;
}

SectionPrint collect(const xmlNode* root, const std::unordered_set<const xmlNode*>& may_change) {
  SectionPrint p;
  p.rest = _own_print(root);
  const std::vector<xmlNode*> cells = xml::descendants(root, HP_NS, "tc");
  p.cells.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    p.cells.push_back(_own_print(cells[i]));
    if (may_change.count(cells[i])) p.own.emplace(static_cast<int>(i), xml::serialize(_own(cells[i]).get()));
  }
  return p;
}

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
    const xmlDoc* ta = section ? given(orig.parsed, name) : nullptr;
    const SectionPrint* pa = section ? given(orig.collected, name) : nullptr;
    const xmlDoc* tb = section ? given(made.parsed, name) : nullptr;
    const std::vector<xmlNode*>* walked = tb ? given(made.cells, name) : nullptr;
    // A part given parsed (or collected from its parse) was read whole, its
    // size and checksum proven: different declared sizes or checksums
    // already say that its bytes differ, and reading them again would prove
    // nothing new.
    const zl::zip::Entry& ea = *za.find(name);
    const zl::zip::Entry& eb = *zb.find(name);
    std::string ba, bb;
    bool read = false;
    if (!((ta || pa) && tb && (ea.size != eb.size || ea.crc != eb.crc))) {
      ba = za.read(ea);
      // Stored alike (a member copied unchanged), the result's member reads
      // as the form's did: equal.
      if (za.same_stored(ea, zb, eb)) continue;
      bb = zb.read(eb);
      read = true;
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
    FormSide a(ta, pa, [&] { return read ? std::move(ba) : za.read(ea); }, name);
    xml::DocPtr db;
    if (!tb) {
      db = xml::parse(bb, name);
      tb = db.get();
    }
    const xmlNode* rb = xmlDocGetRootElement(tb);
    std::vector<xmlNode*> found;
    if (!walked) found = xml::descendants(rb, HP_NS, "tc");
    const std::vector<xmlNode*>& cb = walked ? *walked : found;
    if (a.cell_count() != cb.size()) {
      out.push_back(name + ": 칸 수가 바뀜 " + std::to_string(a.cell_count()) + " → " +
                    std::to_string(cb.size()));
      continue;
    }
    if (!a.same_rest(rb) && canon_differs(a.root(), rb)) {
      out.push_back(name + ": 표 밖 본문·표 설정이 바뀜");
    }
    static const std::set<int> none;
    const std::set<int>* ok = &none;
    if (allowed) {
      auto it = allowed->find(name);
      if (it != allowed->end()) ok = &it->second;
    }
    for (std::size_t i = 0; i < cb.size(); ++i) {
      if (ok->count(static_cast<int>(i))) {
        xml::DocPtr held;
        const xmlNode* oa = a.own(i, held);
        xml::DocPtr ob = _own(cb[i]);
        ProblemList lines = _cell_ok(oa, xmlDocGetRootElement(ob.get()), name, static_cast<int>(i));
        out.insert(out.end(), lines.begin(), lines.end());
      } else if (!a.same_cell(i, cb[i]) && canon_differs(a.cell(i), cb[i])) {
        out.push_back(name + ": 값을 쓰지 않은 칸" + std::to_string(i) + "이 바뀜");
      }
    }
  }
  return out;
}

}  // namespace integrity
