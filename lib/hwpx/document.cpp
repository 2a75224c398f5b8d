// Opening and saving HWPX packages.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "lib/base/errors.h"
#include "lib/base/files.h"
#include "lib/base/text.h"
#include "lib/hwpx/internal.h"

namespace zl::hwpx {

namespace {

// Drops the leading slashes, so a path such as "/Contents/section0.xml" can match an archive entry
// name. Text made only of slashes, or empty text, gives "".
std::string strip_slashes(std::string s) {
  std::size_t i = s.find_first_not_of('/');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// Any element of that local name below `n`, namespaces aside: package
// descriptors come with more than one spelling of their namespaces.
std::vector<xmlNode*> by_local(const xmlNode* n, std::string_view local) {
  // Walks depth first: a match is pushed before the matches below it, so the result is in document
  // order. A null `n` gives an empty list.
  std::vector<xmlNode*> out;
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xml::local_name(c) == local) out.push_back(c);
    auto sub = by_local(c, local);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

std::unique_ptr<Section::Rec> make_rec(Document::Impl* d, std::string name, xml::DocPtr x) {
  auto r = std::make_unique<Section::Rec>();
  r->doc = d;
  r->name = std::move(name);
  r->xml = std::move(x);
  // The tree points back to its record, so code holding only a node can reach the section through
  // the node's document. The record is heap-allocated, so this address survives moving the
  // unique_ptr.
  r->xml->_private = r.get();
  return r;
}

bool is_section_number_name(const std::string& n, long long& num) {
  static constexpr std::string_view pre = "Contents/section", post = ".xml";
  // The `<=` demands at least one character between prefix and suffix: "Contents/section.xml" is
  // refused, while "Contents/section0.xml" passes with "0" left over.
  if (n.size() <= pre.size() + post.size() || n.compare(0, pre.size(), pre) != 0 ||
      n.compare(n.size() - post.size(), post.size(), post) != 0)
    return false;
  std::string mid = n.substr(pre.size(), n.size() - pre.size() - post.size());
  // At most nine digits, so the largest value is 999999999 and std::stoll cannot throw for range.
  if (mid.size() > 9 || !std::all_of(mid.begin(), mid.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  num = std::stoll(mid);
  return true;
}

}  // namespace

// Parses the header on first use and keeps the tree for later calls. The unchecked dereference of
// find() relies on from_bytes, which clears a header name that has no entry.
Section::Rec& Document::Impl::header_part() {
  if (!header) {
    if (header_name.empty()) throw ValueError("HWPX 문서에 머리 부분(header.xml)이 없습니다.");
    header = make_rec(this, header_name, xml::parse_member(reader, *reader.find(header_name)));
  }
  return *header;
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving hands over only the pointer to the Impl, whose address stays the same, so the `doc`
// pointers in the records remain valid.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::open(const std::filesystem::path& p) {
  return from_bytes(zl::fs::read_file(p));
}

Document Document::from_bytes(std::string bytes) {
  xml::init();
  auto impl = std::unique_ptr<Impl>(new Impl{zip::Reader::from_bytes(std::move(bytes))});
  Impl& m = *impl;
  const zip::Reader& zr = m.reader;

  // Parts are looked up, and on saving replaced, by name alone, so names must be unique.
  std::set<std::string> names;
  for (const zip::Entry& e : zr.entries())
    if (!names.insert(e.name).second)
      throw ValueError("HWPX 문서에 같은 이름의 항목이 여러 개 있습니다: " + e.name);

  // The package descriptor: named by META-INF/container.xml, usually
  // Contents/content.hpf.
  std::string hpf_name = "Contents/content.hpf";
  if (zr.find("META-INF/container.xml")) {
    xml::DocPtr c = xml::parse(zr.read("META-INF/container.xml"), "META-INF/container.xml");
    for (xmlNode* rf : by_local(xmlDocGetRootElement(c.get()), "rootfile")) {
      // The first rootfile with both the right media type and a path wins. When none qualifies,
      // the default descriptor name stays.
      auto mt = xml::attr(rf, "media-type");
      auto fp = xml::attr(rf, "full-path");
      if (fp && mt && *mt == "application/hwpml-package+xml") {
        hpf_name = strip_slashes(*fp);
        break;
      }
    }
  }

  std::vector<std::string> spine;
  if (zr.find(hpf_name)) {
    xml::DocPtr h = xml::parse(zr.read(hpf_name), hpf_name);
    xmlNode* root = xmlDocGetRootElement(h.get());
    std::map<std::string, std::string> href_of;
    for (xmlNode* it : by_local(root, "item")) {
      auto id = xml::attr(it, "id");
      auto href = xml::attr(it, "href");
      if (id && href) {
        // emplace keeps the first href when an id occurs twice.
        href_of.emplace(*id, strip_slashes(*href));
        if (*id == "header" && m.header_name.empty()) m.header_name = strip_slashes(*href);
      }
    }
    for (xmlNode* ir : by_local(root, "itemref")) {
      auto idref = xml::attr(ir, "idref");
      if (!idref) continue;
      auto f = href_of.find(*idref);
      // The spine follows the itemref order, not the item order; a reference to an unknown id is
      // dropped.
      if (f != href_of.end()) spine.push_back(f->second);
    }
  }
  if (m.header_name.empty() && zr.find("Contents/header.xml")) m.header_name = "Contents/header.xml";
  // From here on a non-empty header name means that the entry exists, which header_part() and
  // header_xml() rely on.
  if (!m.header_name.empty() && !zr.find(m.header_name)) m.header_name.clear();
  // Checked now, so that a damaged header fails the open, not a later read.
  if (!m.header_name.empty()) zr.read_chunks(*zr.find(m.header_name), [](std::string_view) {});

  std::set<std::string> taken;
  for (const std::string& name : spine) {
    // A part listed twice in the spine is loaded once. Two records for one name would hold
    // separate trees, and to_bytes() could write only one of them.
    if (name == m.header_name || taken.count(name) || !zr.find(name)) continue;
    if (!text::ends_with(name, ".xml")) continue;
    xml::DocPtr x = xml::parse_member(zr, *zr.find(name));
    // The root element decides, so other XML parts listed in the spine are passed over and their
    // trees freed.
    if (!xml::is(xmlDocGetRootElement(x.get()), HS_NS, "sec")) continue;
    taken.insert(name);
    m.sections.push_back(make_rec(&m, name, std::move(x)));
  }
  if (m.sections.empty()) {
    // No usable spine: the section parts by their numbers.
    std::vector<std::pair<long long, std::string>> found;
    for (const zip::Entry& e : zr.entries()) {
      long long n = 0;
      if (is_section_number_name(e.name, n)) found.emplace_back(n, e.name);
    }
    // Sorts by number first, so section2 comes before section10, which plain name order would
    // reverse. Equal numbers, as in section01 and section1, fall back to name order.
    std::sort(found.begin(), found.end());
    for (auto& [n, name] : found) {
      xml::DocPtr x = xml::parse_member(zr, *zr.find(name));
      if (!xml::is(xmlDocGetRootElement(x.get()), HS_NS, "sec")) continue;
      m.sections.push_back(make_rec(&m, name, std::move(x)));
    }
  }
  if (m.sections.empty()) throw ValueError("HWPX 문서에 본문 구역(section)이 없습니다.");
  return Document(std::move(impl));
}

std::vector<Section> Document::sections() const {
  std::vector<Section> out;
  // Each handle borrows a record that the Impl owns, so it must not outlive the document.
  for (const auto& r : impl_->sections) out.emplace_back(r.get());
  return out;
}

std::vector<Table> Document::tables() const {
  std::vector<Table> out;
  for (const Section& s : sections())
    for (const Table& t : s.tables()) out.push_back(t);
  return out;
}

std::vector<Paragraph> Document::paragraphs() const {
  std::vector<Paragraph> out;
  for (const Section& s : sections())
    for (const Paragraph& p : s.paragraphs()) out.push_back(p);
  return out;
}

std::string Document::header_xml() const {
  // Only a changed header is serialised from its tree. One merely parsed by header_part() still
  // returns the archive's own bytes.
  if (impl_->header && impl_->header->dirty) return xml::serialize(impl_->header->xml.get());
  if (impl_->header_name.empty()) return {};
  return impl_->reader.read(impl_->header_name);
}

bool Document::has_header() const { return !impl_->header_name.empty(); }

// Nothing is cached: each call reads and parses the header text again, so earlier edits to it are
// seen.
CharShapes Document::char_shapes() const { return hwpx::char_shapes(header_xml()); }

CharShapes char_shapes(std::string_view header_xml) {
  CharShapes out;
  if (header_xml.empty()) return out;
  xml::DocPtr doc;
  try {
    doc = xml::parse(header_xml, "Contents/header.xml");
  } catch (const ValueError&) {
    return out;
  }
  for (const xmlNode* pr : xml::descendants(xmlDocGetRootElement(doc.get()), HH_NS, "charPr")) {
    // A height no integer holds (more digits than fit) is taken as missing,
    // like a shape without one; so is such a ratio.
    const auto id = xml::attr(pr, "id");
    const auto height = text::parse_int(xml::attr_or(pr, "height", ""));
    if (!id || !height) continue;
    CharShape cs;
    cs.height = *height;
    if (const xmlNode* r = xml::first_child(pr, HH_NS, "ratio")) {
      const auto hangul = text::parse_int(xml::attr_or(r, "hangul", ""));
      const auto latin = text::parse_int(xml::attr_or(r, "latin", ""));
      // Ratios are taken as a pair: with hangul="95" and no usable latin, both stay at 100.
      if (hangul && latin) {
        cs.hangul = *hangul;
        cs.latin = *latin;
      }
    }
    out[*id] = cs;
  }
  return out;
}

std::vector<std::string> Document::entry_names() const {
  std::vector<std::string> out;
  for (const zip::Entry& e : impl_->reader.entries()) out.push_back(e.name);
  return out;
}

const zip::Reader& Document::package() const { return impl_->reader; }

zip::Reader Document::into_package(Document doc) {
  // The reader has to be moved out before the reset, which destroys the Impl and with it the
  // section and header trees.
  zip::Reader r = std::move(doc.impl_->reader);
  doc.impl_.reset();
  return r;
}

std::string Document::to_bytes() const {
  // Maps entry names to changed records. The pointers are borrowed from the Impl and used only
  // within this call.
  std::map<std::string, const Section::Rec*> changed;
  for (const auto& r : impl_->sections)
    if (r->dirty) changed[r->name] = r.get();
  if (impl_->header && impl_->header->dirty) changed[impl_->header->name] = impl_->header.get();

  zip::Writer w;
  // Walking the original entries keeps their order and number; an edit replaces an entry's content
  // but never adds or removes one.
  for (const zip::Entry& e : impl_->reader.entries()) {
    auto f = changed.find(e.name);
    if (f != changed.end()) w.add(e.name, xml::serialize(f->second->xml.get()), true);
    else w.copy_raw(impl_->reader, e);
  }
  return w.finish();
}

void Document::save(const std::filesystem::path& p) const {
  // The whole archive is built in memory first, so an error while serialising is thrown before the
  // target file is touched.
  std::string bytes = to_bytes();
  zl::fs::write_file(p, bytes);
}

}  // namespace zl::hwpx
