// Allowed cells and read-back texts: cells are named across documents by
// their section part and their index among all hp:tc of that part in
// document order, the rule the package comparison counts by as well.
#include <unordered_set>

#include "fill/cellmap/writer.h"

namespace cellmap {

namespace hx = zl::hwpx;
namespace xml = zl::hwpx::xml;

namespace {

std::string part_key(const hx::Section& s) {
  const std::string& n = s.part_name();
  const auto k = n.find_first_not_of('/');
  return k == std::string::npos ? std::string() : n.substr(k);
}

}  // namespace

AllowedCells allowed_cells(const hx::Document& doc, const Where& where,
                           const std::vector<std::string>& sids) {
  std::unordered_set<const xmlNode*> want;
  for (const auto& sid : sids)
    for (const auto& c : where.at(sid).cells) want.insert(c.element());
  AllowedCells out;
  if (want.empty()) return out;
  for (const auto& sec : doc.sections()) {
    std::set<int> idx;
    int i = 0;
    for (const xmlNode* tc : xml::descendants(sec.root(), hx::HP_NS, "tc")) {
      if (want.count(tc)) idx.insert(i);
      ++i;
    }
    if (!idx.empty()) out[part_key(sec)] = std::move(idx);
  }
  return out;
}

ReadBackTexts texts_at(const hx::Document& doc, const AllowedCells& allowed) {
  ReadBackTexts out;
  for (const auto& sec : doc.sections()) {
    const std::string name = part_key(sec);
    const auto it = allowed.find(name);
    if (it == allowed.end()) continue;
    int i = 0;
    for (const xmlNode* tc : xml::descendants(sec.root(), hx::HP_NS, "tc")) {
      if (it->second.count(i)) {
        std::string text;
        for (const xmlNode* t : xml::descendants(tc, hx::HP_NS, "t")) text += xml::inner_text(t);
        out[{name, i}] = std::move(text);
      }
      ++i;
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
