// Test-only: the comparison of two package files run in memory, every way a
// caller can give the packages, each of which must give the lines of the
// comparison of the files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "fill/integrity.h"
#include "lib/base/errors.h"
#include "lib/base/regex.h"
#include "lib/hwpx/hwpx.h"
#include "lib/zip/zip.h"

namespace testpkg {

// Compares orig and out in memory: with the section parts parsed on both
// sides, with the form's side collected (copies of every cell kept, or of
// none, so that the comparison parses the part itself when it needs a
// cell), and with the form's side collected and nothing given for out. A
// part that does not parse is given no tree, as a document would refuse it.
inline void expect_same_in_memory(const std::filesystem::path& orig, const std::filesystem::path& out,
                                  const std::optional<integrity::AllowedCells>& allowed,
                                  const integrity::ProblemList& want) {
  namespace xml = zl::hwpx::xml;
  const zl::zip::Reader za = zl::zip::Reader::open(orig), zb = zl::zip::Reader::open(out);
  std::vector<xml::DocPtr> trees;
  std::map<std::string, const xmlDoc*, std::less<>> parsed_a, parsed_b;
  for (auto [z, parsed] : {std::pair{&za, &parsed_a}, std::pair{&zb, &parsed_b}}) {
    for (const zl::zip::Entry& e : z->entries()) {
      if (!integrity::SECTION().search(e.name)) continue;
      try {
        trees.push_back(xml::parse_member(*z, e));
        (*parsed)[e.name] = trees.back().get();
      } catch (const zl::ValueError&) {
      }
    }
  }
  std::map<std::string, integrity::SectionPrint> all, none;
  std::map<std::string, const integrity::SectionPrint*, std::less<>> with_all, with_none;
  for (const auto& [name, doc] : parsed_a) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    std::unordered_set<const xmlNode*> cells;
    for (const xmlNode* tc : xml::descendants(root, zl::hwpx::HP_NS, "tc")) cells.insert(tc);
    with_all[name] = &(all[name] = integrity::collect(root, cells));
    with_none[name] = &(none[name] = integrity::collect(root, {}));
  }
  const struct {
    const char* what;
    integrity::Package a, b;
  } ways[] = {
      {"both parsed", {za, parsed_a, {}}, {zb, parsed_b, {}}},
      {"form collected with every cell", {za, {}, with_all}, {zb, parsed_b, {}}},
      {"form collected without cells", {za, {}, with_none}, {zb, parsed_b, {}}},
      {"form collected, out as bytes", {za, {}, with_all}, {zb, {}, {}}},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(integrity::compare(w.a, w.b, allowed), want);
  }
}

}  // namespace testpkg
