// Allowed cells and read-back texts: cells are named across documents by
// their section part and their index among all hp:tc of that part in
// document order, the rule the package comparison counts by as well.
#include "fill/cellmap/writer.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;

namespace {

// Leading slashes are dropped so that a part has the same key whether or not its name starts with
// one: "/a/b.xml" and "a/b.xml" both give "a/b.xml". A name made only of slashes gives "".
std::string part_key(const hx::Section& s) {
  const std::string& n = s.part_name();
  const auto k = n.find_first_not_of('/');
  return k == std::string::npos ? std::string() : n.substr(k);
}

}  // namespace

// The index restarts at 0 in each section and counts cells of nested tables too. The map is keyed
// by node address, so it serves only the document it was built from.
CellNames cell_names(const hx::Document& doc) {
  CellNames out;
  for (const auto& sec : doc.sections()) {
    const std::size_t part = out.parts.size();
    out.parts.push_back(part_key(sec));
    int i = 0;
    for (const xmlNode* tc : xml::descendants(sec.root(), hx::HP_NS, "tc"))
      out.at.emplace(tc, std::make_pair(part, i++));
  }
  return out;
}

AllowedCells allowed_cells(const CellNames& names, const Where& where, const std::vector<std::string>& sids) {
  AllowedCells out;
  for (const auto& sid : sids)
    for (const auto& c : where.at(sid).cells) {
      // A cell whose element is not in `names` is left out without an error.
      const auto it = names.at.find(c.element());
      if (it != names.at.end()) out[names.parts[it->second.first]].insert(it->second.second);
    }
  return out;
}

AllowedCells allowed_cells(const hx::Document& doc, const Where& where, const std::vector<std::string>& sids) {
  for (const auto& sid : sids) where.at(sid);  // an unknown id fails before the walk
  if (sids.empty()) return {};
  return allowed_cells(cell_names(doc), where, sids);
}

ReadBackTexts texts_at(const hx::Document& doc, const AllowedCells& allowed) { return texts_at(doc, allowed, {}); }

ReadBackTexts texts_at(const hx::Document& doc, const AllowedCells& allowed,
                       const std::map<std::string, const std::vector<xmlNode*>*, std::less<>>& cells) {
  ReadBackTexts out;
  for (const auto& sec : doc.sections()) {
    const std::string name = part_key(sec);
    const auto it = allowed.find(name);
    if (it == allowed.end()) continue;
    // `cells` is keyed by the part name as it stands, while `allowed` uses the name without
    // leading slashes.
    const auto given = cells.find(sec.part_name());
    std::vector<xmlNode*> found;
    if (given == cells.end()) found = xml::descendants(sec.root(), hx::HP_NS, "tc");
    const std::vector<xmlNode*>& tcs = given == cells.end() ? found : *given->second;
    for (int i : it->second) {
      // An index outside the part's cells gets no entry, so the result can hold fewer cells than
      // were asked for.
      if (i < 0 || static_cast<std::size_t>(i) >= tcs.size()) continue;
      std::string text;
      // Descendants include nested tables, so an outer cell's text also holds the text of its
      // inner cells.
      for (const xmlNode* t : xml::descendants(tcs[static_cast<std::size_t>(i)], hx::HP_NS, "t")) text += xml::inner_text(t);
      out[{name, i}] = std::move(text);
    }
  }
  return out;
}

std::string cell_text(const Where& where, std::string_view sid) {
  std::string out;
  for (const auto& c : where.at(sid).cells)
    for (const auto& p : c.paragraphs()) out += p.text();
  return out;
}

}  // namespace cellmap
